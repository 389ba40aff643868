#pragma once

// Common base of everything a terminal page can be built for; it carries nothing.
class IPage
{
protected:
    IPage() = default;
    ~IPage() = default;
};
