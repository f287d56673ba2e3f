/* A C caller of the installed libumlautix, with globals of its own named as
 * the conversion's settings are: it must link against the static library
 * as well as the shared one.  For each FILE it asks for a conversion with
 * a naming and a mode that no value of the header names, and prints what
 * each call returned; the files must stay as they are. */
#include <stdio.h>
#include <umlautix.h>

int no_stamp = 1;
int pop_ind = 2;
int r_modus = 3;
int decode_utf8(void) { return 4; }

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        umx_options options;
        umx_options_init(&options);
        umx_result result = UMX_RESULT_INIT;
        options.naming = 7;
        printf("naming 7: %d\n", umx_convert_file(argv[i], &options, &result));
        umx_options_init(&options);
        options.mode = 1000;
        printf("mode 1000: %d\n", umx_convert_file(argv[i], &options, &result));
    }
    printf("own globals: %d\n", no_stamp + pop_ind + r_modus + decode_utf8());
    return 0;
}
