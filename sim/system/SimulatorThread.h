// How the simulator starts a thread of its own: with every signal blocked. The simulated hardware
// stands for a card, a bus and a camera, whose work runs outside the program's process, so a
// signal meant for the program (Ctrl-C's SIGINT to the process) must never be handed to one of
// these threads: a program that blocks SIGINT and waits for it on a thread of its own would be
// killed by it otherwise. The cameras of a simulation are built while the SDK loads, before the
// program's main could block anything.
#pragma once

#include <functional>
#include <thread>

namespace OrvelSim {

// The name the simulator's threads carry, so that a program's own checks of its threads (as
// /proc lists them) can tell the simulated hardware's threads from its own and the SDK's.
inline constexpr const char* kSimulatorThreadName = "orvelsim";

// Starts `body` on a new thread named kSimulatorThreadName whose signal mask blocks every signal;
// the calling thread's mask is as it was when this returns. Throws std::system_error as
// std::thread does.
std::thread StartSimulatorThread(std::function<void()> body);

}  // namespace OrvelSim
