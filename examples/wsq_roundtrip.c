/* Encodes an 8-bit gray PGM image to WSQ and decodes it back, through the public C
 * interface. Calls go through RIDGEPAK_FN(), so the same source builds against
 * libridgepak64.so and, with RIDGEPAK_CLASSIC=1, against the classic libridgepak.so.
 *
 *   wsq_roundtrip IMAGE.pgm BITS_PER_PIXEL OUTPUT_PREFIX
 *
 * writes OUTPUT_PREFIX.wsq and OUTPUT_PREFIX.pgm and prints the sizes, the compression
 * ratio, the PSNR of the decoded image and the times. */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "ridgepak.h"

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

/* Reads a binary PGM with maxval 255; returns the pixels (malloc'ed) or NULL. *open_error is
 * the error of opening the file, or 0 when it opened (and then is no such image). */
static unsigned char* read_pgm(const char* path, int* width, int* height, int* open_error) {
  FILE* f = fopen(path, "rb");
  *open_error = f ? 0 : errno;
  if (!f) return NULL;
  int w = 0, h = 0, maxval = 0;
  unsigned char* pixels = NULL;
  if (fscanf(f, "P5 %d %d %d", &w, &h, &maxval) == 3 && maxval == 255 && w > 0 && h > 0 &&
      (long long)w * h <= 1LL << 28 && fgetc(f) != EOF) {
    pixels = malloc((size_t)w * h);
    if (pixels && fread(pixels, 1, (size_t)w * h, f) != (size_t)w * h) {
      free(pixels);
      pixels = NULL;
    }
  }
  fclose(f);
  *width = w;
  *height = h;
  return pixels;
}

static int write_file(const char* path, const char* header, const unsigned char* data,
                      size_t n) {
  FILE* f = fopen(path, "wb");
  if (!f) return 0;
  int ok = fputs(header, f) >= 0 && fwrite(data, 1, n, f) == n;
  return fclose(f) == 0 && ok;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s IMAGE.pgm BITS_PER_PIXEL OUTPUT_PREFIX\n", argv[0]);
    return 2;
  }
  int width = 0, height = 0;
  char* end = NULL;
  const double bitrate = strtod(argv[2], &end);
  if (end == argv[2] || *end != '\0' || !(bitrate > 0.0) || isinf(bitrate)) {
    fprintf(stderr, "%s: bad bit rate: give a number of bits per pixel above 0, e.g. 0.75\n",
            argv[2]);
    return 2;
  }
  int open_error = 0;
  unsigned char* pixels = read_pgm(argv[1], &width, &height, &open_error);
  if (!pixels) {
    if (open_error != 0)
      fprintf(stderr, "%s: %s\n", argv[1], strerror(open_error));
    else
      fprintf(stderr, "%s: not an 8-bit binary PGM image\n", argv[1]);
    return 1;
  }
  const size_t raw = (size_t)width * height;

  /* The library owns what it returns: pass the same variable back on the next call of the
   * same function, which releases the previous result. Start from NULL. */
  uint8_t* stream = NULL;
  int32_t stream_len = 0;
  double t0 = now_ms();
  RIDGEPAK_FN(WSQ_encode_stream)(pixels, width, height, bitrate, 500, "ridgepak example", &stream,
                                 &stream_len);
  const double encode_ms = now_ms() - t0;
  if (!stream) {
    fprintf(stderr, "encode failed\n");
    free(pixels);
    return 1;
  }

  uint8_t* decoded = NULL;
  int32_t dw = 0, dh = 0, ppi = 0;
  char* comment = NULL;
  t0 = now_ms();
  RIDGEPAK_FN(WSQ_decode_stream)(stream, stream_len, &decoded, &dw, &dh, &ppi, &comment);
  const double decode_ms = now_ms() - t0;

  char path[4096];
  snprintf(path, sizeof path, "%s.wsq", argv[3]);
  int ok = write_file(path, "", stream, (size_t)stream_len);

  printf("image        %s, %d x %d, %zu bytes\n", argv[1], width, height, raw);
  printf("WSQ stream   %s, %d bytes at %.2f bits per pixel requested\n", path, stream_len,
         bitrate);
  printf("achieved     %.3f bits per pixel, compression ratio %.1f : 1\n",
         8.0 * stream_len / (double)raw, (double)raw / stream_len);
  printf("             (the requested rate sets the quantizer from a model of the image's\n"
         "             subbands; the entropy-coded stream's real size depends on the image,\n"
         "             so the achieved rate differs: a target, not an exact size)\n");
  printf("encode time  %.1f ms\n", encode_ms);
  if (decoded && dw == width && dh == height) {
    double se = 0.0;
    for (size_t i = 0; i < raw; ++i) {
      const double d = (double)pixels[i] - decoded[i];
      se += d * d;
    }
    const double mse = se / (double)raw;
    snprintf(path, sizeof path, "%s.pgm", argv[3]);
    char header[64];
    snprintf(header, sizeof header, "P5\n%d %d\n255\n", dw, dh);
    ok = write_file(path, header, decoded, raw) && ok;
    printf("decoded      %s, %d x %d at %d ppi\n", path, dw, dh, ppi);
    if (mse > 0.0)
      printf("PSNR         %.2f dB\n", 10.0 * log10(255.0 * 255.0 / mse));
    else
      printf("PSNR         infinite (identical)\n");
    printf("decode time  %.1f ms\n", decode_ms);
  } else {
    printf("decode       failed\n");
    ok = 0;
  }
  free(pixels);
  if (!ok) fprintf(stderr, "some output could not be written or decoded\n");
  return ok ? 0 : 1;
}
