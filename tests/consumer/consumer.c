/* A program as a user writes it against the installed library: converts
 * FILE to FORMAT (default text) on standard output, or with "info" prints
 * what the library says is in it. */
#include <dcafft/convert.h>
#include <stdio.h>
#include <string.h>

static int write_stdout(void *user, const void *bytes, size_t size) {
  (void)user;
  return fwrite(bytes, 1, size, stdout) == size ? 0 : 1;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: consumer FILE [FORMAT|info]\n");
    return 2;
  }
  dcafft_doc *doc = NULL;
  int status = dcafft_open_path(&doc, argv[1], NULL);
  if (status == DCAFFT_OK && argc > 2 && strcmp(argv[2], "info") == 0) {
    char *json = NULL;
    status = dcafft_info_json(doc, &json);
    if (status == DCAFFT_OK) printf("%s\n", json);
    dcafft_free(json);
  } else if (status == DCAFFT_OK) {
    dcafft_convert_options options;
    dcafft_convert_options_init(&options);
    if (argc > 2) options.format = argv[2];
    status = dcafft_convert(doc, &options, write_stdout, NULL);
  }
  if (status != DCAFFT_OK) fprintf(stderr, "consumer: %s: %s\n", argv[1], dcafft_errmsg(doc));
  dcafft_close(doc);
  return status == DCAFFT_OK && fflush(stdout) == 0 ? 0 : 1;
}
