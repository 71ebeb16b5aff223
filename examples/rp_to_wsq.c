/* Any picture the library reads to a WSQ file, through the reentrant rp_ functions. */
#include <ridgepak.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 3) return fprintf(stderr, "usage: %s PICTURE OUT.wsq\n", argv[0]), 2;
  rp_image img;
  if (rp_load_file(argv[1], NULL, &img) == RP_OK) {
    rp_options opt = {.bitrate = 0.75, .ppi = (int32_t)img.ppi_x}; /* ppi 0: 500 */
    int32_t status = rp_save_file(img.pixels, img.width, img.height, argv[2], "wsq", &opt);
    rp_free(img.pixels);
    if (status == RP_OK) return 0;
  }
  fprintf(stderr, "%s: %s\n", argv[1], rp_last_error());
  return 1;
}
