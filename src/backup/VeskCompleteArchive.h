#pragma once

// The complete archive of the library (export, staged restore).
class VeskCompleteArchive
{
public:
    // Installs a staged restore into the library folder, if one is staged; runs before the database opens.
    static void applyPendingRestore();
};
