// A front end that must look at its own events while the program runs (the console's window
// while a typed command runs) asks the evaluator for a stop at a steady pace: a helper thread
// asks (runtime/interrupt.h) every interval while polling is armed, and the front end's
// upcall::machine.at_check does its work at the evaluator's next check. Unarmed, nothing is
// asked.
#pragma once
#include <cstdint>

namespace zuv::runtime {

// Starts (true) or stops (false) the asking. The first start makes the helper thread, which
// sleeps while polling is not armed.
void arm_poll(bool on);
bool poll_armed();

// Milliseconds between two polls.
inline constexpr int32_t poll_interval_ms = 25;

}  // namespace zuv::runtime
