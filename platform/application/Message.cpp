// BMessage: named fields of entry references or of texts, in the order in
// which the names were first added.
#include "Application.h"

namespace {

// Linear search by exact name, returning the field itself or null. As a template it yields a const
// pointer for the Find methods and a mutable one for the Add methods; decltype does not evaluate
// fields[0], so an empty list is fine. `name` must not be null, which the callers check first.
template <typename Fields>
auto find_field(Fields& fields, const char* name) -> decltype(&fields[0]) {
    for (auto& f : fields)
        if (f.name == name) return &f;
    return nullptr;
}

}  // namespace

BMessage::BMessage() : what(0) {}

BMessage::BMessage(uint32 command) : what(command) {}

// A repeated name extends its field: two calls with "refs" leave one field holding indexes 0 and
// 1.
status_t BMessage::AddRef(const char* name, const entry_ref* ref) {
    if (!name || !ref) return B_BAD_VALUE;
    Field* field = find_field(fFields, name);
    if (!field) {
        fFields.push_back(Field{name, B_REF_TYPE, {}, {}});
        field = &fFields.back();
    } else if (field->type != B_REF_TYPE) {
        // The first value added fixes a field's type; a mismatch leaves the message unchanged.
        return B_BAD_TYPE;
    }
    field->refs.push_back(*ref);
    return B_OK;
}

status_t BMessage::AddString(const char* name, const std::string& text) {
    if (!name) return B_BAD_VALUE;
    Field* field = find_field(fFields, name);
    if (!field) {
        fFields.push_back(Field{name, B_STRING_TYPE, {}, {}});
        field = &fFields.back();
    } else if (field->type != B_STRING_TYPE) {
        return B_BAD_TYPE;
    }
    field->strings.push_back(text);
    return B_OK;
}

status_t BMessage::FindString(const char* name, int32 index, std::string* text) const {
    if (!name || !text) return B_BAD_VALUE;
    const Field* field = find_field(fFields, name);
    if (!field) return B_NAME_NOT_FOUND;
    if (field->type != B_STRING_TYPE) return B_BAD_TYPE;
    // The sign is tested before the cast, which would turn -1 into a huge size_t. On any error
    // *text keeps its old value.
    if (index < 0 || size_t(index) >= field->strings.size()) return B_BAD_INDEX;
    *text = field->strings[size_t(index)];
    return B_OK;
}

status_t BMessage::FindRef(const char* name, entry_ref* ref) const { return FindRef(name, 0, ref); }

status_t BMessage::FindRef(const char* name, int32 index, entry_ref* ref) const {
    if (!name || !ref) return B_BAD_VALUE;
    const Field* field = find_field(fFields, name);
    if (!field) return B_NAME_NOT_FOUND;
    if (field->type != B_REF_TYPE) return B_BAD_TYPE;
    if (index < 0 || size_t(index) >= field->refs.size()) return B_BAD_INDEX;
    *ref = field->refs[size_t(index)];
    return B_OK;
}

// Counts distinct names, not the values under them.
int32 BMessage::CountNames() const { return int32(fFields.size()); }

bool BMessage::IsEmpty() const { return fFields.empty(); }

// Drops the fields but keeps `what`.
void BMessage::MakeEmpty() { fFields.clear(); }
