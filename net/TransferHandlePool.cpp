#include "net/TransferHandlePool.h"

namespace telvane {

TransferHandlePool& TransferHandlePool::Instance() {
  // Never destroyed: request objects on other threads may still give handles back at exit.
  static TransferHandlePool* pool = new TransferHandlePool();
  return *pool;
}

TransferHandlePool::TransferHandlePool() {
  try {
    idle_.reserve(kMaxIdle);
  } catch (...) {
  }
  share_ = curl_share_init();
  if (share_ == nullptr) return;
  const bool shared =
      curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &TransferHandlePool::Lock) == CURLSHE_OK &&
      curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &TransferHandlePool::Unlock) == CURLSHE_OK &&
      curl_share_setopt(share_, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
  if (!shared) {
    // Handles then work alone: a share without its locks must not be used from several threads.
    curl_share_cleanup(share_);
    share_ = nullptr;
  }
}

void TransferHandlePool::Lock(CURL*, curl_lock_data data, curl_lock_access, void* pool) {
  if (data >= 0 && data < CURL_LOCK_DATA_LAST) {
    static_cast<TransferHandlePool*>(pool)->shareLocks_[data].lock();
  }
}

void TransferHandlePool::Unlock(CURL*, curl_lock_data data, void* pool) {
  if (data >= 0 && data < CURL_LOCK_DATA_LAST) {
    static_cast<TransferHandlePool*>(pool)->shareLocks_[data].unlock();
  }
}

CURL* TransferHandlePool::Acquire() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!idle_.empty()) {
      CURL* handle = idle_.back();
      idle_.pop_back();
      return handle;
    }
  }
  CURL* handle = curl_easy_init();
  if (handle != nullptr && share_ != nullptr) curl_easy_setopt(handle, CURLOPT_SHARE, share_);
  return handle;
}

void TransferHandlePool::Release(CURL* handle) {
  if (handle == nullptr) return;
  // Options go back to the defaults; connections, caches and the share stay with the handle.
  curl_easy_reset(handle);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (idle_.size() < kMaxIdle) {
      try {
        idle_.push_back(handle);
        return;
      } catch (...) {
      }
    }
  }
  curl_easy_cleanup(handle);
}

}  // namespace telvane
