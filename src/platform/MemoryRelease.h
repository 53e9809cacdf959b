#pragma once

// Gives back to the system the memory the allocator keeps free after work that freed much of it (the
// library's load and index build leave it spread over the worker threads' arenas). Safe on any thread.
void releaseFreeMemory();
