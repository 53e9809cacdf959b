#pragma once

// The tone that greets a new memory. It stays silent: a request changes nothing.
class NolvarisWelcomeTone
{
public:
    static NolvarisWelcomeTone &shared()
    {
        static NolvarisWelcomeTone tone;
        return tone;
    }
    void play() {}

private:
    NolvarisWelcomeTone() = default;
};
