// The file type of a written target.
#include <cstdio>
#include <cstring>

#include "Storage.h"
#include "convert.h"
#include "messages.h"

// The size-preserving reopen that older versions did before setting the
// type changed nothing and is left out.
void mim_setA(char* path, char* type) {
    if (!BMimeType::IsValid(type)) conv_printf("[Mimetyp ist nicht moeglich]");

    BNode node(path);
    if (node.InitCheck() != B_OK) {
        conv_printf("[Mime- Node ist nicht OK]\n");
        return;
    }
    char wanted[B_MIME_TYPE_LENGTH];
    std::snprintf(wanted, sizeof wanted, "%s", type);

    BNodeInfo info(&node);
    if (info.InitCheck() != B_OK) return;
    char current[B_MIME_TYPE_LENGTH];
    // An equal type is left alone.
    if (info.GetType(current) != B_OK || std::strcmp(current, wanted) != 0)
        info.SetType(wanted);
}
