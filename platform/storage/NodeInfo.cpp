// BNodeInfo (the file type attribute) and BMimeType.
#include <cerrno>
#include <cstring>

#include "Storage.h"

// Reads and writes a file's type string as an attribute of a node, and checks the syntax of such
// strings. SetTo must succeed first, directly or through the constructor: it keeps the borrowed
// node and the status that GetType and SetType test before touching fNode. SetType accepts only
// what BMimeType::IsValid passes, whereas GetType returns the stored text without that check.
BNodeInfo::BNodeInfo() : fNode(nullptr), fStatus(B_NO_INIT) {}

BNodeInfo::BNodeInfo(BNode* node) : fNode(nullptr), fStatus(B_NO_INIT) { SetTo(node); }

status_t BNodeInfo::SetTo(BNode* node) {
    // Cleared first, so a failed call also drops the earlier node.
    fNode = nullptr;
    if (!node) return fStatus = B_BAD_VALUE;
    if (node->InitCheck() != B_OK) return fStatus = B_NO_INIT;
    fNode = node;
    return fStatus = B_OK;
}

status_t BNodeInfo::InitCheck() const { return fStatus; }

status_t BNodeInfo::GetType(char* type) const {
    if (!type) return B_BAD_VALUE;
    if (fStatus != B_OK) return fStatus;
    // The value is stored without a NUL; leave room for one.
    char value[B_MIME_TYPE_LENGTH];
    ssize_t n = fNode->ReadAttr(kMimeTypeAttribute, value, sizeof value - 1);
    if (n == B_FROM_ERRNO(ERANGE)) return B_BAD_VALUE;  // longer than any valid type
    if (n < 0) return status_t(n);
    // Tolerate a NUL written by other tools.
    while (n > 0 && value[n - 1] == '\0') --n;
    if (n == 0) return B_ENTRY_NOT_FOUND;
    value[n] = '\0';
    // At most B_MIME_TYPE_LENGTH bytes including the NUL, so the caller's buffer needs that much
    // room.
    std::memcpy(type, value, size_t(n) + 1);
    return B_OK;
}

status_t BNodeInfo::SetType(const char* type) {
    if (fStatus != B_OK) return fStatus;
    if (!BMimeType::IsValid(type)) return B_BAD_VALUE;
    return fNode->WriteAttr(kMimeTypeAttribute, type, std::strlen(type));
}

bool BMimeType::IsValid(const char* type) {
    if (!type) return false;
    size_t length = strnlen(type, B_MIME_TYPE_LENGTH);
    if (length == 0 || length >= size_t(B_MIME_TYPE_LENGTH)) return false;
    const char* slash = nullptr;
    for (const char* p = type; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '/') {
            if (slash) return false;
            slash = p;
        } else if (c <= 0x20 || c >= 0x7f || std::strchr("()<>@,;:\\\"[]?=", c)) {
            return false;
        }
    }
    // Text is needed on both sides of the slash: "text/plain" passes; "text", "/plain" and "text/"
    // fail.
    return slash && slash != type && slash[1] != '\0';
}
