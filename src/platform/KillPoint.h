#pragma once

// Fault injection for what a kill at a chosen step leaves behind. With NOLVARIS_KILL_AT set to
// "<name>:<n>", the process ends by SIGKILL when it reaches the step `name` for the n-th time since the
// variable took that value. Without the variable a step costs one look at the environment.
namespace KillPoint {

void reached(const char *name);

} // namespace KillPoint
