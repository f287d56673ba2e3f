// The file type of a written target.
#include <cstdio>
#include <cstring>

#include "Storage.h"
#include "convert.h"
#include "messages.h"

// The size-preserving reopen that older versions did before setting the
// type changed nothing and is left out.  The type is set through the
// written file's own descriptor, before the file takes its name, and the
// writer knows the type it carries already (it copied the source's
// attributes onto it), so the attribute is neither looked up by name nor
// read back.
void set_file_type(int fd, const char* type, const char* current, FileReport& report) {
    if (!BMimeType::IsValid(type)) report.printf("[Mimetyp ist nicht moeglich]");

    BNode node;
    if (node.SetToDescriptor(fd) != B_OK) {
        report.printf("[Mime- Node ist nicht OK]\n");
        return;
    }
    char wanted[B_MIME_TYPE_LENGTH];
    std::snprintf(wanted, sizeof wanted, "%s", type);

    BNodeInfo info(&node);
    if (info.InitCheck() != B_OK) return;
    // An equal type is left alone.
    if (!current || std::strcmp(current, wanted) != 0) info.SetType(wanted);
}
