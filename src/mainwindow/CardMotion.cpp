/*
 * Animates the on/off flags of one card. Each flag has a channel whose value runs from 0 to 1:
 * update and setHovering compare new flags with the stored card and start a channel or set it at
 * once, advance steps the moving channels by the time passed, and look blends the looks of the
 * flag combinations by the channel values. The stored card takes new flags at once while the
 * values follow, so the flags tell where the card is heading and the values how far it has come.
 */
#include "mainwindow/CardMotion.h"

#include <cmath>

namespace {

constexpr double cardMotionPi = 3.14159265358979323846;

// Cubic ease curves through (0,0) and (1,1), solved for x by bisection.
double cardMotionBezier(double x, double x1, double y1, double x2, double y2)
{
    const auto at = [](double t, double p1, double p2) {
        const double u = 1 - t;
        return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
    };
    // x has to lie within 0 to 1. With the control points used here x grows with t, so 24 halvings
    // close in on t to about 0.00000006.
    double low = 0, high = 1, t = x;
    for (int i = 0; i < 24; ++i) {
        t = (low + high) / 2;
        if (at(t, x1, x2) < x)
            low = t;
        else
            high = t;
    }
    return at(t, y1, y2);
}

} // namespace

CardMotion::CardMotion(const VeskCard &card) : m_card(card)
{
    // Hovering and the expansion belong to the motion, so what the passed card says of them is
    // dropped before the channels are set.
    m_card.isHovering = false;
    m_card.capturePulseExpanded = false;
    for (int channel = 0; channel < count; ++channel)
        jumpTo(Channel(channel), flag(m_card, Channel(channel)));
    // A card that comes into view while its pulse shows plays the pulse from the start.
    if (card.capturePulse)
        moveTo(expansion, true);
}

bool VeskCard::*CardMotion::member(Channel channel)
{
    // In the order of `Channel`.
    static constexpr bool VeskCard::*members[count] = {
        &VeskCard::isHovering, &VeskCard::isSelected,   &VeskCard::isMultiSelected,       &VeskCard::isTopResult,
        &VeskCard::isSearching, &VeskCard::surfacePulse, &VeskCard::capturePulseExpanded, &VeskCard::isBroughtBack,
    };
    return members[channel];
}

bool CardMotion::flag(const VeskCard &card, Channel channel)
{
    return card.*member(channel);
}

void CardMotion::setFlag(VeskCard &card, Channel channel, bool on)
{
    card.*member(channel) = on;
}

// For springs the numbers are the response in seconds and the damping, and damping below 1 lets
// the value overshoot; for ease curves they are the duration and an unused 1.
CardMotion::Curve CardMotion::curveFor(Channel channel)
{
    using Kind = Curve::Kind;
    switch (channel) {
    case hover:
        return {Kind::spring, 0.3, 0.76};
    case selected:
        return {Kind::spring, 0.46, 0.8};
    case multiSelected:
        // The click's own spring carries the check in and out.
        return {Kind::spring, 0.38, 0.84};
    case topResult:
        return {Kind::spring, 0.52, 0.78};
    case searching:
        return {Kind::easeOut, 0.24, 1};
    case surface:
        return {Kind::easeInOut, 0.34, 1};
    case expansion:
        return {Kind::easeOut, 1.02, 1};
    case broughtBack:
        return {Kind::easeOut, 0.24, 1};
    case count:
        break;
    }
    return {};
}

void CardMotion::jumpTo(Channel channel, bool on)
{
    State &state = m_channels[channel];
    state.value = state.target = state.from = on ? 1 : 0;
    state.velocity = 0;
    state.moving = false;
    setFlag(m_card, channel, on);
}

void CardMotion::moveTo(Channel channel, bool on)
{
    State &state = m_channels[channel];
    const double target = on ? 1 : 0;
    setFlag(m_card, channel, on);
    // A channel already at its target or on its way there is left alone; restarting it would set
    // an ease curve back to its start time.
    if (state.target == target && (state.moving || state.value == target))
        return;
    // Velocity is kept, so a spring turned round halfway slows down before it comes back. An ease
    // curve starts from the present value and takes its full duration again.
    state.target = target;
    state.from = state.value;
    state.elapsed = 0;
    state.curve = curveFor(channel);
    state.moving = true;
}

void CardMotion::update(const VeskCard &inputs)
{
    const bool pulseStarts = inputs.capturePulse && !m_card.capturePulse;
    const bool pulseEnds = !inputs.capturePulse && m_card.capturePulse;
    VeskCard next = inputs;
    next.isHovering = m_card.isHovering;
    next.capturePulseExpanded = m_card.capturePulseExpanded;
    // shows reads the resting flags from m_card, so the new inputs go in first and the old ones
    // are kept here for the comparison.
    const VeskCard previous = m_card;
    m_card = next;
    for (int channel = selected; channel < count; ++channel) {
        if (channel == expansion)
            continue;
        const bool on = flag(inputs, Channel(channel));
        if (on == flag(previous, Channel(channel)))
            continue;
        // An input that changes nothing the card shows (the surface flag of a card that is not the top result)
        // takes no frames.
        if (shows(Channel(channel)))
            moveTo(Channel(channel), on);
        else
            jumpTo(Channel(channel), on);
    }
    // The pulse shows at once and then expands; it goes at once.
    if (pulseStarts) {
        jumpTo(expansion, false);
        moveTo(expansion, true);
    } else if (pulseEnds) {
        jumpTo(expansion, false);
    }
}

bool CardMotion::shows(Channel channel) const
{
    std::array<Channel, count> moving{};
    int movingCount = 0;
    for (int other = 0; other < count; ++other)
        if (other != channel && m_channels[other].moving)
            moving[movingCount++] = Channel(other);
    // Bit i of ends gives the flag of moving[i]: with two other channels moving, up to four
    // combinations are tried, and one visible difference is enough.
    for (unsigned ends = 0; ends < (1u << movingCount); ++ends) {
        VeskCard off = m_card;
        for (int i = 0; i < movingCount; ++i)
            setFlag(off, moving[i], (ends >> i) & 1u);
        VeskCard on = off;
        setFlag(off, channel, false);
        setFlag(on, channel, true);
        if (!(off.look() == on.look()))
            return true;
    }
    return false;
}

void CardMotion::setHovering(bool hovering)
{
    if (hovering != m_card.isHovering)
        moveTo(hover, hovering);
}

bool CardMotion::advance(double seconds)
{
    for (State &state : m_channels) {
        if (!state.moving)
            continue;
        state.elapsed += seconds;
        if (state.curve.kind == Curve::Kind::spring) {
            const double omega = 2 * cardMotionPi / state.curve.response;
            const double stiffness = omega * omega;
            const double friction = 2 * state.curve.damping * omega;
            double left = seconds;
            while (left > 0) {
                // A long frame is cut into steps of at most 1/240 s, as one large step could make
                // the spring swing ever wider; a frame of 1/60 s takes about four.
                const double dt = std::min(left, 1.0 / 240.0);
                const double acceleration = -stiffness * (state.value - state.target) - friction * state.velocity;
                state.velocity += acceleration * dt;
                state.value += state.velocity * dt;
                left -= dt;
            }
            // Both tests are needed: a spring racing through its target is near it but fast, and
            // one at its turning point is slow but still away from it.
            if (std::abs(state.value - state.target) < 0.0005 && std::abs(state.velocity) < 0.005) {
                state.value = state.target;
                state.velocity = 0;
                state.moving = false;
            }
        } else {
            const double x = std::min(1.0, state.elapsed / state.curve.response);
            const double eased = state.curve.kind == Curve::Kind::easeOut ? cardMotionBezier(x, 0, 0, 0.58, 1)
                                                                            : cardMotionBezier(x, 0.42, 0, 0.58, 1);
            state.value = state.from + (state.target - state.from) * eased;
            if (x >= 1) {
                state.value = state.target;
                state.moving = false;
            }
        }
    }
    return isMoving();
}

bool CardMotion::isMoving() const
{
    for (const State &state : m_channels)
        if (state.moving)
            return true;
    return false;
}

VeskCardLook CardMotion::look() const
{
    return mixedLook(m_card, 0);
}

VeskCardLook CardMotion::mixedLook(VeskCard card, int channel) const
{
    for (; channel < count; ++channel) {
        const State &state = m_channels[channel];
        // The exact comparison works because jumpTo and the end of a motion assign 0 or 1
        // themselves.
        if (state.value == 0 || state.value == 1) {
            setFlag(card, Channel(channel), state.value == 1);
            continue;
        }
        // A channel in between splits the card in two: hover at 0.25 and selected at 0.5 blend
        // four looks, first by 0.5 within each half and then by 0.25.
        VeskCard off = card;
        VeskCard on = card;
        setFlag(off, Channel(channel), false);
        setFlag(on, Channel(channel), true);
        return VeskCardLook::mix(mixedLook(off, channel + 1), mixedLook(on, channel + 1), state.value);
    }
    return card.look();
}
