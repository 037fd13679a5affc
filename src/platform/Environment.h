#pragma once
// The process's environment variables.
#include <optional>
#include <string>

namespace platform {

class Environment {
public:
    virtual ~Environment() = default;
    // The value of the variable `name` as UTF-8; nothing when it is not set.
    virtual std::optional<std::string> Variable(const std::string& name) = 0;
};

// The environment in use: the operating system's unless a replacement is installed.
Environment& GetEnvironment();
// Installs a replacement (tests install fakes); null puts the operating system's back.
void SetEnvironment(Environment* replacement);

} // namespace platform
