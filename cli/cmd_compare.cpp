// ridgepak compare A B
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "cli/commands.h"
#include "cli/compare.h"
#include "cli/console.h"
#include "cli/convert.h"
#include "cli/failure.h"
#include "cli/library.h"
#include "cli/output.h"

namespace rp::cli {

namespace {

constexpr int kWindow = 11;
constexpr double kSigma = 1.5;
// These are SSIM's stabilising constants for 8-bit data, (0.01·255)² and (0.03·255)², which are
// 6.5025 and 58.5225.
constexpr double kC1 = (0.01 * 255) * (0.01 * 255), kC2 = (0.03 * 255) * (0.03 * 255);

// Exit status when a threshold is not met (1 is kept for errors).
constexpr int kExitThreshold = 3;

// Combines one window's means, variances and covariance into its SSIM. With ma == mb and va == vb
// == cov, the numerator equals the denominator and the result is 1.
double window_ssim(double ma, double mb, double va, double vb, double cov) {
  return ((2 * ma * mb + kC1) * (2 * cov + kC2)) / ((ma * ma + mb * mb + kC1) * (va + vb + kC2));
}

}  // namespace

// a and b must both hold width·height pixels; nothing here checks it.
double ssim(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t width, int32_t height) {
  // A picture narrower or shorter than one window gets a single global SSIM over all its pixels,
  // using unweighted means and variances.
  if (width < kWindow || height < kWindow) {
    const double n = static_cast<double>(a.size());
    double ma = 0, mb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      ma += a[i];
      mb += b[i];
    }
    ma /= n;
    mb /= n;
    double va = 0, vb = 0, cov = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      va += (a[i] - ma) * (a[i] - ma);
      vb += (b[i] - mb) * (b[i] - mb);
      cov += (a[i] - ma) * (b[i] - mb);
    }
    return window_ssim(ma, mb, va / n, vb / n, cov / n);
  }
  // Builds the 11 Gaussian weights for sigma 1.5 at integer offsets -5..5, since kWindow / 2 is 5.
  // They are normalised to sum 1, so the weighted sums are weighted means.
  std::array<double, kWindow> g{};
  double sum = 0;
  for (int i = 0; i < kWindow; ++i) {
    const double d = i - kWindow / 2;
    g[i] = std::exp(-d * d / (2 * kSigma * kSigma));
    sum += g[i];
  }
  for (double& v : g) v /= sum;
  // The five weighted sums of every window: rows first, then columns.
  const int64_t w = width, h = height, ow = w - kWindow + 1, oh = h - kWindow + 1;
  // For each row and each window start, stores the five horizontally weighted sums. The Gaussian
  // is separable, so the vertical pass over these gives the full 2-D weighted sums.
  std::vector<std::array<double, 5>> rows(static_cast<size_t>(ow * h));
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < ow; ++x) {
      std::array<double, 5> s{};
      for (int k = 0; k < kWindow; ++k) {
        const double pa = a[static_cast<size_t>(y * w + x + k)], pb = b[static_cast<size_t>(y * w + x + k)];
        s[0] += g[k] * pa;
        s[1] += g[k] * pb;
        s[2] += g[k] * pa * pa;
        s[3] += g[k] * pb * pb;
        s[4] += g[k] * pa * pb;
      }
      rows[static_cast<size_t>(y * ow + x)] = s;
    }
  }
  double total = 0;
  for (int64_t y = 0; y < oh; ++y) {
    for (int64_t x = 0; x < ow; ++x) {
      std::array<double, 5> s{};
      for (int k = 0; k < kWindow; ++k) {
        const std::array<double, 5>& r = rows[static_cast<size_t>((y + k) * ow + x)];
        for (int m = 0; m < 5; ++m) s[m] += g[k] * r[m];
      }
      // Variances and covariance come from E[x²] − E[x]², which holds because the weights sum to
      // 1. The result is the mean SSIM over all windows.
      total += window_ssim(s[0], s[1], s[2] - s[0] * s[0], s[3] - s[1] * s[1], s[4] - s[0] * s[1]);
    }
  }
  return total / static_cast<double>(ow * oh);
}

Difference compare_pixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t width,
                          int32_t height) {
  Difference d;
  // Sums are kept in 64-bit integers, so even large pictures cannot overflow them.
  uint64_t sum_abs = 0, sum_sq = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    // Converting to int before subtracting makes 3 − 200 give 197 after abs, not a wrapped byte
    // value.
    const int diff = std::abs(int{a[i]} - int{b[i]});
    sum_abs += static_cast<uint64_t>(diff);
    sum_sq += static_cast<uint64_t>(diff * diff);
    if (diff > d.max_absolute) d.max_absolute = diff;
    if (diff) ++d.differing;
  }
  const double n = static_cast<double>(a.size());
  d.mean_absolute = static_cast<double>(sum_abs) / n;
  const double mse = static_cast<double>(sum_sq) / n;
  d.rmse = std::sqrt(mse);
  // Identical pictures have an MSE of 0 and a PSNR of infinity. An MSE of 6.5025 gives
  // 10·log10(65025 / 6.5025) = 40 dB.
  d.psnr = mse == 0 ? INFINITY : 10.0 * std::log10(255.0 * 255.0 / mse);
  // SSIM is not computed for identical pictures, which score 1 anyway.
  d.ssim = d.differing == 0 ? 1.0 : ssim(a, b, width, height);
  return d;
}

std::vector<uint8_t> difference_picture(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::vector<uint8_t> out(a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    // Each difference is magnified 8 times and capped: a difference of 20 shows as 160, and
    // anything from 32 up shows as 255.
    out[i] = static_cast<uint8_t>(std::min(255, 8 * std::abs(int{a[i]} - int{b[i]})));
  }
  return out;
}

Command add_compare_command(CLI::App& app) {
  struct Args {
    std::string a, b;
    bool json = false;
    std::optional<std::string> diff, diff_format;
    std::optional<double> min_psnr;
    std::optional<int> max_diff;
    bool force = false;
  };
  // The shared_ptr is captured by the callback, so the options bound into Args stay valid until
  // the command runs.
  auto args = std::make_shared<Args>();
  CLI::App* cmd = app.add_subcommand("compare", "Measure how far two pictures of the same size differ");
  cmd->add_option("A", args->a, "first picture (- reads standard input)")->required();
  cmd->add_option("B", args->b, "second picture")->required();
  cmd->add_flag("--json", args->json, "print a JSON object");
  cmd->add_option("--diff", args->diff, "write the difference picture to OUT (its extension chooses the format)")
      ->type_name("OUT");
  add_format_option(*cmd, args->diff_format, "format of the --diff picture, when its name has no extension");
  cmd->add_option("--min-psnr", args->min_psnr, "exit with status 3 when the PSNR is below DB")
      ->type_name("DB");
  cmd->add_option("--max-diff", args->max_diff,
                  "exit with status 3 when a pixel differs by more than N")
      ->type_name("N")
      ->check(CLI::Range(0, 255).description(""));
  add_force_option(*cmd, args->force);
  cmd->footer(
      "Both pictures are read as 8-bit gray. Prints the PSNR (peak 255; inf when identical), the\n"
      "RMSE, the SSIM (11 x 11 Gaussian windows, sigma 1.5), the mean and the maximum absolute\n"
      "difference and the number of differing pixels. The difference picture is 8 |A - B|, at\n"
      "most 255: black where the pictures agree. A threshold that is not met prints one line and\n"
      "exits with status 3.\n"
      "Example: ridgepak compare scan.pgm scan.wsq --min-psnr 35 --diff diff.png");
  return {cmd, [args] {
            // The figures are printed on standard output, so a difference picture there would mix
            // with them.
            if (args->diff && is_stdio(*args->diff)) {
              throw Failure("-", "the figures go to standard output: --diff needs a file", kExitUsage);
            }
            // The format and the writability of --diff are checked before either picture is
            // loaded, so a bad name fails before any work is done.
            const Format* diff_format = args->diff ? &choose_output_format(*args->diff, args->diff_format) : nullptr;
            if (args->diff) check_writable(*args->diff, args->force);
            const Picture a = load_picture(args->a);
            const Picture b = load_picture(args->b);
            if (a.width != b.width || a.height != b.height) {
              throw Failure(args->b, "is " + std::to_string(b.width) + " x " + std::to_string(b.height) +
                                         ", " + args->a + " is " + std::to_string(a.width) + " x " +
                                         std::to_string(a.height));
            }
            const Difference d = compare_pixels(a.gray, b.gray, a.width, a.height);
            if (args->diff) {
              // The copy keeps a's width and height; only its pixels are replaced by the
              // differences.
              Picture diff = a;
              diff.gray = difference_picture(a.gray, b.gray);
              WriteOptions w;
              w.force = args->force;
              write_picture(diff, args->a, *args->diff, *diff_format, w);
            }
            if (args->json) {
              nlohmann::ordered_json j{{"width", a.width},
                                       {"height", a.height},
                                       {"psnr", std::isinf(d.psnr) ? nlohmann::ordered_json(nullptr)
                                                                   : nlohmann::ordered_json(d.psnr)},
                                       {"rmse", d.rmse},
                                       {"ssim", d.ssim},
                                       {"identical", d.differing == 0},
                                       {"mean_absolute_difference", d.mean_absolute},
                                       {"max_absolute_difference", d.max_absolute},
                                       {"differing_pixels", d.differing}};
              std::cout << j.dump(2) << "\n";
            } else {
              char line[256];
              if (std::isinf(d.psnr)) {
                std::snprintf(line, sizeof line, "PSNR inf dB (identical)\n");
              } else {
                std::snprintf(line, sizeof line, "PSNR %.2f dB\n", d.psnr);
              }
              std::cout << line;
              std::snprintf(line, sizeof line,
                            "RMSE %.4f\nSSIM %.6f\nmean absolute difference %.4f\nmaximum absolute difference %d\n"
                            "differing pixels %lld of %lld\n",
                            d.rmse, d.ssim, d.mean_absolute, d.max_absolute, static_cast<long long>(d.differing),
                            static_cast<long long>(a.gray.size()));
              std::cout << line;
            }
            std::cout.flush();
            int status = kExitOk;
            // Both thresholds are checked and reported separately, after the figures are printed;
            // either one sets status 3. An infinite PSNR never falls below --min-psnr.
            if (args->min_psnr && d.psnr < *args->min_psnr) {
              char line[160];
              std::snprintf(line, sizeof line, "PSNR %.2f dB is below --min-psnr %g", d.psnr, *args->min_psnr);
              print_line(Failure(args->b, line).line());
              status = kExitThreshold;
            }
            if (args->max_diff && d.max_absolute > *args->max_diff) {
              print_line(Failure(args->b, "a pixel differs by " + std::to_string(d.max_absolute) +
                                              ", more than --max-diff " + std::to_string(*args->max_diff))
                             .line());
              status = kExitThreshold;
            }
            return status;
          }};
}

}  // namespace rp::cli
