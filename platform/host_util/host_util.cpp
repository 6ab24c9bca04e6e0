#include "platform/host_util/host_util.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#if !defined(_WIN32)
#include <pthread.h>
#endif

#if defined(_WIN32)
#define UT_API extern "C" __declspec(dllexport)
#else
#define UT_API extern "C" __attribute__((visibility("default")))
#endif

namespace {

struct OptionTable {
  std::mutex lock;
  std::map<uint32_t, std::vector<unsigned char>> values;
};

OptionTable& Options() {
  static OptionTable table;
  return table;
}

using Values = std::map<uint32_t, std::vector<unsigned char>>;

// The thread's own values, made when the thread first sets one.  Reading
// goes through a plain pointer: a thread_local with a destructor is
// registered with the C library on first use, which allocates, and glibc
// aborts the process when it cannot.
thread_local Values* threadValues = nullptr;

#if defined(_WIN32)
Values& ThreadOptions() {
  struct Owner {
    ~Owner() {
      delete threadValues;
      threadValues = nullptr;
    }
  };
  thread_local Owner owner;
  if (threadValues == nullptr) threadValues = new Values;
  return *threadValues;
}
#else
// Freed when the thread ends through a key of its own, which registers
// nothing per thread.
pthread_key_t ValuesKey() {
  static const pthread_key_t key = [] {
    pthread_key_t made;
    pthread_key_create(&made, [](void* values) { delete static_cast<Values*>(values); });
    return made;
  }();
  return key;
}

Values& ThreadOptions() {
  if (threadValues == nullptr) {
    auto values = std::make_unique<Values>();
    if (pthread_setspecific(ValuesKey(), values.get()) != 0) throw std::bad_alloc();
    threadValues = values.release();
  }
  return *threadValues;
}
#endif

int32_t CopyOut(const std::vector<unsigned char>& bytes, void* value, uint32_t* size) {
  if (bytes.size() > *size || (value == nullptr && !bytes.empty())) return 1;
  if (!bytes.empty()) std::memcpy(value, bytes.data(), bytes.size());
  *size = static_cast<uint32_t>(bytes.size());
  return 0;
}

}  // namespace

UT_API int32_t UTGetGlobalOption(uint32_t id, void* value, uint32_t* size) {
  if (size == nullptr) return 1;
  if (const Values* own = threadValues; own != nullptr)
    if (auto it = own->find(id); it != own->end()) return CopyOut(it->second, value, size);
  OptionTable& table = Options();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.values.find(id);
  if (it == table.values.end()) return 1;
  return CopyOut(it->second, value, size);
}

UT_API int32_t UTSetThreadOption(uint32_t id, const void* value, uint32_t size) {
  if (value == nullptr && size != 0) return 1;
  const auto* first = static_cast<const unsigned char*>(value);
  try {
    ThreadOptions()[id].assign(first, first + size);
  } catch (const std::bad_alloc&) {
    return 1;  // memory ran out: nothing set
  }
  return 0;
}

UT_API int32_t UTClearThreadOption(uint32_t id) {
  if (threadValues != nullptr) threadValues->erase(id);
  return 0;
}

UT_API int32_t UTSetGlobalOption(uint32_t id, const void* value, uint32_t size) {
  if (value == nullptr && size != 0) return 1;
  const auto* first = static_cast<const unsigned char*>(value);
  OptionTable& table = Options();
  std::lock_guard<std::mutex> guard(table.lock);
  try {
    table.values[id].assign(first, first + size);
  } catch (const std::bad_alloc&) {
    return 1;  // memory ran out: nothing set
  }
  return 0;
}

UT_API int32_t UTClearGlobalOption(uint32_t id) {
  OptionTable& table = Options();
  std::lock_guard<std::mutex> guard(table.lock);
  table.values.erase(id);
  return 0;
}
