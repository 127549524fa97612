// Each page of the wizard drawn from a fixture state, in the framework's benchmark mode: run with
// ORVEL_BENCH_FRAMES set (and a display), it prints the benchmark line for the page it is given.
//
//   wizard_page_bench PAGE   (welcome region disk account summary installing failed key finished,
//                             and the longest variants: disk-btrfs account-notes finished-dry)
#include <cstdio>
#include <cstring>
#include <string>

#include "app_run.h"
#include "entry.h"
#include "model.h"

namespace {

wizard::State fixture(const std::string& page) {
    wizard::State s;
    s.live = true;
    s.locale = "de_CH.UTF-8";
    s.keymap = "ch";
    s.timezone = "Europe/Zurich";
    s.disks = {{"/dev/sda", "16.0 GB", "Tiny Flash", 16013942784, true},
               {"/dev/vdx", "512 GB", "Samsung SSD 870", 512110190592, false}};
    s.selected = 1;
    s.full_name = "Ada Lovelace";
    s.username = "ada";
    s.password = s.password2 = "correct horse";
    s.steps_total = 89;
    s.steps_done = 40;
    s.progress = s.progress_target = 40.0f / 89;
    s.status = "Copying Tolvane OS…";
    std::string log;
    for (int i = 1; i <= 60; i++) log += "  " + std::to_string(i) + " > step " + std::to_string(i) + " of the plan\n";
    s.log_text = log;
    s.recovery_key = "ABCDE-FGHIJ-KLMNO-PQRST-UVWXY-Z2345-67ABC-DEFGH";
    const char* pages[] = {"welcome", "region", "disk", "account", "summary", "installing", "key", "finished"};
    const int numbers[] = {0, 1, 2, 3, 4, 5, 6, 7};
    for (size_t i = 0; i < std::size(pages); i++)
        if (page == pages[i]) s.page = numbers[i];
    if (page == "failed") {
        s.page = wizard::Page_Installing;
        s.failed = true;
    }
    if (page == "installing") s.running = true;
    // Every note of the account page with the separate passphrase shown, the btrfs lead, and a
    // dry run's plan with lines wider than the window.
    if (page == "account-notes") {
        s.page = wizard::Page_Account;
        s.full_name = "Ada: root";
        s.username = "Ada";
        s.password = "abc ";
        s.hostname = "-box";
        s.separate_luks = true;
        s.luks_pw = "disk";
    }
    if (page == "disk-btrfs") {
        s.page = wizard::Page_Disk;
        s.btrfs = true;
    }
    if (page == "finished-dry") {
        s.page = wizard::Page_Finished;
        s.live = false;
        for (int i = 1; i <= 20; i++)
            s.log_text += "[" + std::to_string(i) + "/89] chroot /mnt/target /bin/sh -c 'update-initramfs -u -k all " +
                          "&& echo tolvane > /etc/hostname && systemctl enable greetd NetworkManager' # long line\n";
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: wizard_page_bench PAGE\n");
        return 2;
    }
    const std::string page = argv[1];
    auto app = wizard::make_app();
    app.init = [page] { return fixture(page); };
    // Only the drawing is measured: a Tick would read files, and no input arrives.
    return orvel::run(app) ? 0 : 1;
}
