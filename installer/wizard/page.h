// The wizard's pages: what each one is (an enum, never a position), its name
// where pages are named from outside the program, and the order of the pages
// of an install and of an uninstall. The model, the window, its test hooks
// and the GUI driver (testing/gui_driver_win.cpp) all name a page this way.
// Portable and self-contained: the driver includes it and links nothing else.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace kes {

// The wizard's pages.
enum class Page { welcome, eula, folder, confirm, progress, finish };

// Every page with its name.
inline constexpr std::pair<Page, std::string_view> PAGE_NAMES[] = {
    {Page::welcome, "welcome"}, {Page::eula, "eula"},         {Page::folder, "folder"},
    {Page::confirm, "confirm"}, {Page::progress, "progress"}, {Page::finish, "finish"},
};

// A page's name where pages are named from outside the program (the test
// hooks' KES_WIZARD_PAGE, which the screenshot tool sets, and the GUI
// driver's "page NAME" step).
constexpr std::string_view page_name(Page page) {
    for (const auto& [p, name] : PAGE_NAMES)
        if (p == page) return name;
    return {};
}

// The page of that name, or nullopt.
constexpr std::optional<Page> page_named(std::string_view name) {
    for (const auto& [p, n] : PAGE_NAMES)
        if (n == name) return p;
    return std::nullopt;
}

// The pages of each road, in order.
inline constexpr std::array<Page, 5> INSTALL_PAGES = {Page::welcome, Page::eula, Page::folder, Page::progress,
                                                      Page::finish};
inline constexpr std::array<Page, 3> UNINSTALL_PAGES = {Page::confirm, Page::progress, Page::finish};

// The page shown as the window's page property carries it (WIZARD_PAGE_PROP
// in control_ids.h): the enum's value plus one, since a window without the
// property reads 0.
constexpr std::intptr_t page_prop_value(Page page) { return static_cast<std::intptr_t>(page) + 1; }

// The page a property value names, or nullopt (0: no page shown yet).
constexpr std::optional<Page> page_of_prop_value(std::intptr_t value) {
    for (const auto& [p, name] : PAGE_NAMES)
        if (page_prop_value(p) == value) return p;
    return std::nullopt;
}

}  // namespace kes
