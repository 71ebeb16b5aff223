// ridgepak compare A B
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/compare.h"
#include "cli/failure.h"
#include "cli/library.h"

namespace rp::cli {

Difference compare_pixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  Difference d;
  uint64_t sum_abs = 0, sum_sq = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const int diff = std::abs(int{a[i]} - int{b[i]});
    sum_abs += static_cast<uint64_t>(diff);
    sum_sq += static_cast<uint64_t>(diff * diff);
    if (diff > d.max_absolute) d.max_absolute = diff;
    if (diff) ++d.differing;
  }
  const double n = static_cast<double>(a.size());
  d.mean_absolute = static_cast<double>(sum_abs) / n;
  const double mse = static_cast<double>(sum_sq) / n;
  d.psnr = mse == 0 ? INFINITY : 10.0 * std::log10(255.0 * 255.0 / mse);
  return d;
}

Command add_compare_command(CLI::App& app) {
  struct Args {
    std::string a, b;
    bool json = false;
  };
  auto args = std::make_shared<Args>();
  CLI::App* cmd = app.add_subcommand("compare", "Measure how far two pictures of the same size differ");
  cmd->add_option("A", args->a, "first picture")->required();
  cmd->add_option("B", args->b, "second picture")->required();
  cmd->add_flag("--json", args->json, "print a JSON object");
  cmd->footer(
      "Both pictures are read as 8-bit gray. Prints the PSNR (peak 255; inf when identical),\n"
      "the mean and the maximum absolute difference and the number of differing pixels.\n"
      "Example: ridgepak compare scan.pgm scan.wsq");
  return {cmd, [args] {
            const Picture a = load_picture(args->a);
            const Picture b = load_picture(args->b);
            if (a.width != b.width || a.height != b.height) {
              throw Failure(args->b, "is " + std::to_string(b.width) + " x " + std::to_string(b.height) +
                                         ", " + args->a + " is " + std::to_string(a.width) + " x " +
                                         std::to_string(a.height));
            }
            const Difference d = compare_pixels(a.gray, b.gray);
            if (args->json) {
              nlohmann::ordered_json j{{"width", a.width},
                                       {"height", a.height},
                                       {"psnr", std::isinf(d.psnr) ? nlohmann::ordered_json(nullptr)
                                                                   : nlohmann::ordered_json(d.psnr)},
                                       {"identical", d.differing == 0},
                                       {"mean_absolute_difference", d.mean_absolute},
                                       {"max_absolute_difference", d.max_absolute},
                                       {"differing_pixels", d.differing}};
              std::cout << j.dump(2) << "\n";
            } else {
              char line[160];
              if (std::isinf(d.psnr)) {
                std::snprintf(line, sizeof line, "PSNR inf dB (identical)\n");
              } else {
                std::snprintf(line, sizeof line, "PSNR %.2f dB\n", d.psnr);
              }
              std::cout << line;
              std::snprintf(line, sizeof line, "mean absolute difference %.4f\nmaximum absolute difference %d\n"
                            "differing pixels %lld of %lld\n",
                            d.mean_absolute, d.max_absolute, static_cast<long long>(d.differing),
                            static_cast<long long>(a.gray.size()));
              std::cout << line;
            }
            return 0;
          }};
}

}  // namespace rp::cli
