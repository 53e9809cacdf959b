#pragma once
#include "cards/VeskCard.h"

#include <array>

// The animation of one card on screen: each input that changes moves with its own curve (hover,
// selection and top result on springs, search and surface flag on ease curves, the capture pulse's
// expansion on a 1.02 s ease-out), and the card's look is mixed from the looks of the states
// between which the inputs are moving.
class CardMotion
{
public:
    enum Channel { hover, selected, multiSelected, topResult, searching, surface, expansion, broughtBack, count };

    // A card that comes into view starts at rest in its state; a capture pulse starts its expansion.
    explicit CardMotion(const VeskCard &card);

    // New inputs; the hover and expansion flags are the motion's own and are taken from it.
    void update(const VeskCard &inputs);
    void setHovering(bool hovering);
    bool isHovering() const { return m_card.isHovering; }
    // Advances every moving input by `seconds`; answers whether any input still moves.
    bool advance(double seconds);
    bool isMoving() const;
    // The card as it is now, with its own two flags.
    const VeskCard &card() const { return m_card; }
    VeskCardLook look() const;
    // How far one input has come, 0 to 1 (springs may overshoot).
    double progress(Channel channel) const { return m_channels[channel].value; }

private:
    struct Curve
    {
        enum class Kind { spring, easeOut, easeInOut } kind = Kind::spring;
        double response = 0.3; // springs: response; ease curves: duration
        double damping = 1.0;
    };
    struct State
    {
        double value = 0;
        double velocity = 0;
        double target = 0;
        double from = 0;
        double elapsed = 0;
        Curve curve;
        bool moving = false;
    };

    // The card's flag that a channel follows.
    static bool VeskCard::*member(Channel channel);
    static bool flag(const VeskCard &card, Channel channel);
    static void setFlag(VeskCard &card, Channel channel, bool on);
    static Curve curveFor(Channel channel);
    void moveTo(Channel channel, bool on);
    void jumpTo(Channel channel, bool on);
    // Whether the input changes the card's look, with each input that is moving at either end of its way.
    bool shows(Channel channel) const;
    VeskCardLook mixedLook(VeskCard card, int channel) const;

    VeskCard m_card;
    std::array<State, count> m_channels{};
};
