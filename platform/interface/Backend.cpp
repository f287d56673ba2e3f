/*
 * Keeps the installed back end in one atomic pointer; while that is null, callers get the
 * terminal.
 */
#include "Backend.h"

#include <atomic>

namespace {
std::atomic<InterfaceBackend*> gBackend{nullptr};
}

InterfaceBackend& interface_backend() {
    InterfaceBackend* b = gBackend.load();
    return b ? *b : terminal_backend();
}

void set_interface_backend(InterfaceBackend* backend) { gBackend.store(backend); }
