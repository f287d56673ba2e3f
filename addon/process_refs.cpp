// The batch run over the selected entries.
#include "process_refs.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <system_error>

#include "Interface.h"
#include "addon_abi.h"
#include "alerts.h"
#include "convert.h"
#include "messages.h"
#include "state.h"
#include "status_window.h"

bool is_convertible(const struct stat& st) {
    return S_ISREG(st.st_mode) && uint32_t(st.st_mode) <= 0102000u && st.st_size != 0;
}

void build_stamp_header(char* out, size_t size, const char* leaf, uint64 bytes, time_t mtime) {
    struct tm local = {};
    localtime_r(&mtime, &local);
    char date[64];
    std::snprintf(date, sizeof date, "%2i:%2i   %2i/%2i/%4i", local.tm_hour, local.tm_min,
                  local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
    char size_text[32];
    std::snprintf(size_text, sizeof size_text, "%" PRIu64 " Bytes", bytes);
    char description[B_FILE_NAME_LENGTH + 64];
    std::snprintf(description, sizeof description, "'%s'   %s   ", leaf, size_text);
    std::snprintf(out, size, "%s%s %s", kStampOpening, description, date);
}

namespace {

void work_on_entry(const entry_ref& ref, const StatusWindow& status) {
    BEntry entry;
    BPath path;
    char leaf[B_FILE_NAME_LENGTH];
    struct stat st;
    if (entry.SetTo(&ref, false) != B_OK || entry.GetPath(&path) != B_OK ||
        entry.GetName(leaf) != B_OK || entry.GetStat(&st) != B_OK) {
        // Passed over, never converted with another entry's data.
        conv_printf(" Cannot read the entry '%s/%s', passed over\n", ref.directory.c_str(),
                    ref.name.c_str());
        ++umx_run_stats.failed;
        return;
    }
    if (!is_convertible(st)) return;
    // The reader and the writer take the path from a buffer of this size;
    // a longer path cut to fit would name another file, or none.
    const size_t path_length = std::strlen(path.Path());
    if (path_length >= size_t(B_PATH_NAME_LENGTH)) {
        conv_printf(" Path too long (%zu bytes, at most %d), '%s' left as it is\n", path_length,
                    B_PATH_NAME_LENGTH - 1, path.Path());
        ++umx_run_stats.failed;
        return;
    }

    status.window->Lock();
    status.status->SetText(leaf);
    status.window->Unlock();

    build_stamp_header(stampline, sizeof stampline, leaf, uint64(st.st_size), st.st_mtime);
    char full[B_PATH_NAME_LENGTH];
    std::snprintf(full, sizeof full, "%s", path.Path());
    AlyBFile(full);
}

void refused_by_system(const entry_ref& ref, const char* why) {
    conv_printf(" Conversion of '%s/%s' given up (%s)\n", ref.directory.c_str(), ref.name.c_str(),
                why);
    ++umx_run_stats.failed;
}

}  // namespace

extern "C" void process_refs(entry_ref, BMessage* message, void*) {
    StatusWindow status = show_status_window();
    int32 index = 0;
    entry_ref ref;
    while (message && message->FindRef("refs", index, &ref) == B_OK) {
        // What the system refuses one file (memory, a thread) fails that
        // file; the run goes on with the next.  Its temporary file is gone
        // with the stack that held it.
        try {
            work_on_entry(ref, status);
        } catch (const std::bad_alloc&) {
            refused_by_system(ref, std::strerror(ENOMEM));
        } catch (const std::system_error& e) {
            refused_by_system(ref, e.what());
        }
        ++index;
    }
    if (index == 0) AlertInf2("Umlautix-AddOn\n\tNo files selected..");
    std::fflush(stdout);
    status.window->Lock();
    status.window->Quit();
}

extern "C" int32 umx_detect(const char* path, int32* style, int32* flags) {
    return detect_file(path, style, flags);
}
