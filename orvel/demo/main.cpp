// The form page on its own: ORVEL_BENCH_FRAMES=N runs it as a benchmark.
#include "app_run.h"
#include "form_app.h"

int main() {
    return orvel::run(form_demo::make_app()) ? 0 : 1;
}
