// A stand-in for the renderer's window targets: what the window operations need, nothing more.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command.h"

namespace orvel::testing {

// Keeps an ordered list of targets whose first entry is the main window from construction on. The
// callbacks that host() hands out capture `this` and work on that list, so the object must stay in
// place for as long as a Window_Host made from it is in use. The two fail flags choose the point
// at which an open gives up.
class Fake_Host {
  public:
    struct Target {
        Window window;
        Window_Id id;
        std::string title;
    };

    Fake_Host() { targets_.push_back(make("main")); }

    Window_Host host() {
        Window_Host h;
        h.open_secondary = [this](const Window_Open_Request& r) -> std::optional<Window_Id> {
            // Counted before either failure check, so `opens` includes failed attempts.
            ++opens;
            if (fail_window_open) return std::nullopt;
            std::unique_ptr<Target> t = make(r.title);
            // Runs before the target joins the list: during the callback neither target_ids nor
            // window_of knows this window.
            if (r.on_created) r.on_created(&t->window);
            if (fail_target) {
                recycle(std::move(t));
                return std::nullopt;
            }
            Window_Id id = t->id;
            targets_.push_back(std::move(t));
            return id;
        };
        h.destroy_secondary = [this](Window_Id id) {
            // Starts at 1, so the main window's id is never matched and ends in the failure below.
            for (size_t i = 1; i < targets_.size(); ++i)
                if (targets_[i]->id == id) {
                    // Leaves a null entry behind, so the erase must follow before another callback
                    // walks the list.
                    recycle(std::move(targets_[i]));
                    targets_.erase(targets_.begin() + std::ptrdiff_t(i));
                    ++destroys;
                    return;
                }
            ADD_FAILURE() << "destroy of a target that is not open";
        };
        h.target_ids = [this] {
            std::vector<Window_Id> ids;
            for (auto& t : targets_) ids.push_back(t->id);
            return ids;
        };
        h.window_of = [this](Window_Id id) -> Window* {
            for (auto& t : targets_)
                if (t->id == id) return &t->window;
            return nullptr;
        };
        return h;
    }

    size_t count() const { return targets_.size(); }
    Target& at(size_t i) { return *targets_[i]; }
    Window_Id main_id() const { return targets_[0]->id; }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (auto& t : targets_) out.push_back(t->title);
        return out;
    }

    bool fail_window_open = false;
    bool fail_target = false;
    int opens = 0;
    int destroys = 0;

  private:
    // A freed record is handed out again for the next window, as an allocator would: the
    // address of a closed target comes back for a new one.
    std::unique_ptr<Target> make(const std::string& title) {
        std::unique_ptr<Target> t = spare_ ? std::move(spare_) : std::make_unique<Target>();
        *t = Target{};
        t->id = new_window_id();
        t->title = title;
        return t;
    }
    // Holds one record at most; a second recycle before the next make frees the earlier one.
    void recycle(std::unique_ptr<Target> t) { spare_ = std::move(t); }

    std::vector<std::unique_ptr<Target>> targets_;
    std::unique_ptr<Target> spare_;
};

}  // namespace orvel::testing
