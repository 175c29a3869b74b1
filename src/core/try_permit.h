#pragma once
// A one-permit semaphore taken without waiting and given back when the holder ends, on every road.

#include <semaphore>
#include <string_view>

namespace vy {

// The answer of a file task (update, repair, verify, language pack) while another one runs.
inline constexpr std::string_view files_task_busy_text = "Обновление уже выполняется / Update already in progress";

class TryPermit {
public:
    explicit TryPermit(std::binary_semaphore& s) : s_(s), held_(s.try_acquire()) {}
    ~TryPermit() {
        if (held_) s_.release();
    }
    TryPermit(const TryPermit&) = delete;
    TryPermit& operator=(const TryPermit&) = delete;
    bool held() const { return held_; }

private:
    std::binary_semaphore& s_;
    bool held_;
};

}  // namespace vy
