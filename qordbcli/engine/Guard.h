// The frame of every export: one process lock, and no exception leaves.
#pragma once

#include <cstdint>
#include <mutex>
#include <new>

#include "qordbcli/engine/Codes.h"

namespace qordb {

// Thrown inside the engine to end an export with a result code.
struct Failure {
    int32_t code;
};

[[noreturn]] inline void Fail(int32_t code) {
    throw Failure{code};
}

std::recursive_mutex& EngineLock();

// Runs body under the engine lock; maps escaping exceptions to codes.
template <class Body>
int32_t Guarded(Body&& body) noexcept {
    try {
        std::lock_guard<std::recursive_mutex> guard(EngineLock());
        return body();
    } catch (const Failure& f) {
        return f.code;
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    } catch (...) {
        return kServerError;
    }
}

}  // namespace qordb
