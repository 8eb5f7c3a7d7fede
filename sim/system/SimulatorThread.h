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

// Starts `body` on a new thread whose signal mask blocks every signal; the calling thread's mask
// is as it was when this returns. Throws std::system_error as std::thread does.
std::thread StartSimulatorThread(std::function<void()> body);

}  // namespace OrvelSim
