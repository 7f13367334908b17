// Lock rules the compiler checks: clang's thread safety attributes (-Wthread-safety). The
// trees built with clang turn them into errors: the ThreadSanitizer tree in the libraries
// whose threads share data (see the root CMakeLists.txt), the fuzzers' tree in what it
// compiles. Under other compilers they expand to nothing.
//
//   int count GUARDED_BY(m_lock);        read and written only with m_lock held
//   Item* items PT_GUARDED_BY(m_lock);   what it points to only with m_lock held
//   void TrimLocked() REQUIRES(m_lock);  the caller holds m_lock
//   void Add() EXCLUDES(m_lock);         takes m_lock itself: the caller must not hold it
//
// The mutexes that carry these rules are those of platform/mutex.h.
#pragma once

#if defined(__clang__)
#define VMS_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VMS_THREAD_ANNOTATION(x)
#endif

// Types: a mutex, and an object that holds one for its lifetime.
#define CAPABILITY(name) VMS_THREAD_ANNOTATION(capability(name))
#define SCOPED_CAPABILITY VMS_THREAD_ANNOTATION(scoped_lockable)

// Data.
#define GUARDED_BY(m) VMS_THREAD_ANNOTATION(guarded_by(m))
#define PT_GUARDED_BY(m) VMS_THREAD_ANNOTATION(pt_guarded_by(m))
#define ACQUIRED_BEFORE(...) VMS_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) VMS_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))

// Functions.
#define REQUIRES(...) VMS_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) VMS_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define ACQUIRE(...) VMS_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) VMS_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) VMS_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) VMS_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) VMS_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) VMS_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(m) VMS_THREAD_ANNOTATION(lock_returned(m))
// For the few functions whose locking the analysis cannot follow; say why beside it.
#define NO_THREAD_SAFETY_ANALYSIS VMS_THREAD_ANNOTATION(no_thread_safety_analysis)
