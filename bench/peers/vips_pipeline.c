/* The strongest peer: libvips used as a library, in one pipeline (decode
 * overlapped with the resize and the encode, nothing materialised):
 *   load -> resize (lanczos3) -> embed (extend copy) -> save
 *
 *   vips-pipeline SOURCE DESTINATION SCALE BLEED WIDTH HEIGHT [BLEED_Y]
 * DESTINATION takes libvips' save options, e.g. out.png[compression=1,filter=all]
 * or out.jpg[Q=75]. Built by bench/compare_peers.py against Debian's libvips-dev.
 */
#include <stdlib.h>
#include <vips/vips.h>

int main(int argc, char **argv) {
  if (argc != 7 && argc != 8) {
    fprintf(stderr, "usage: vips-pipeline SOURCE DESTINATION SCALE BLEED WIDTH HEIGHT [BLEED_Y]\n");
    return 64;
  }
  if (VIPS_INIT(argv[0])) vips_error_exit(NULL);
  VipsImage *in, *resized, *embedded;
  if (!(in = vips_image_new_from_file(argv[1], "access", VIPS_ACCESS_SEQUENTIAL, NULL))) vips_error_exit(NULL);
  if (vips_resize(in, &resized, atof(argv[3]), "kernel", VIPS_KERNEL_LANCZOS3, NULL)) vips_error_exit(NULL);
  const int bleed = atoi(argv[4]);
  const int bleed_y = argc == 8 ? atoi(argv[7]) : bleed;
  if (vips_embed(resized, &embedded, bleed, bleed_y, atoi(argv[5]), atoi(argv[6]), "extend", VIPS_EXTEND_COPY, NULL))
    vips_error_exit(NULL);
  if (vips_image_write_to_file(embedded, argv[2], NULL)) vips_error_exit(NULL);
  g_object_unref(embedded);
  g_object_unref(resized);
  g_object_unref(in);
  vips_shutdown();
  return 0;
}
