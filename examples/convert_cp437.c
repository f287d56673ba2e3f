/* Detects and converts a code page 437 text with libumlautix:
 *   cc convert_cp437.c $(pkg-config --cflags --libs umlautix) && ./a.out */
#include <stdio.h>
#include <string.h>
#include <umlautix.h>

static int to_stdout(void* context, const char* bytes, size_t count) {
    (void)context;
    return fwrite(bytes, 1, count, stdout) == count ? 0 : 1;
}

int main(void) {
    const char text[] = "Gr\x81\xE1" "e aus M\x81nchen\r\n"; /* DOS: "Grüße aus München" */
    umx_options options;
    umx_options_init(&options);
    options.stamp = 0;
    umx_detection found = UMX_DETECTION_INIT;
    if (umx_detect_buffer(text, strlen(text), &options, &found) != UMX_OK) return 1;
    printf("detected %s\n", umx_style_word(found.style));
    int status = umx_convert_buffer(text, strlen(text), &options, to_stdout, NULL, NULL);
    if (status != UMX_OK) fprintf(stderr, "umlautix: %s\n", umx_status_text(status));
    return status == UMX_OK ? 0 : 1;
}
