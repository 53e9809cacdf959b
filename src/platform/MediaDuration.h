#pragma once
#include <QString>
#include <optional>

// The length of a movie or sound file in seconds, as libavformat reads it from the container; none
// when the file cannot be opened or carries no duration. Any thread.
namespace MediaDuration {

std::optional<double> seconds(const QString &path);

} // namespace MediaDuration
