#pragma once

#include <QCoroTask>
#include <memory>

namespace tarnwick::state {
class Container;
}

namespace tarnwick::app {

// Checks that the platform services the application relies on are usable,
// each on its own; a failure is written to the console and start-up goes on.
void registerPlatformServices();

// Opens the listing cache, the settings store and the trash store, strictly in
// that order, and returns the state container holding them. Any failure ends
// start-up with that error.
QCoro::Task<std::unique_ptr<state::Container>> openStateContainer();

} // namespace tarnwick::app
