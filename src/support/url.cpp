#include "support/url.h"

namespace quelby {

bool Url::is_special() const {
    return false;
}
std::string Url::href() const {
    return {};
}
std::string Url::origin() const {
    return "null";
}
std::string Url::protocol() const {
    return scheme + ":";
}
std::string Url::host_and_port() const {
    return {};
}
std::string Url::hostname() const {
    return host.value_or("");
}
std::string Url::port_text() const {
    return {};
}
std::string Url::pathname() const {
    return {};
}
std::string Url::search() const {
    return {};
}
std::string Url::hash() const {
    return {};
}

Result<Url> parse_url(std::string_view, const Url*) {
    return fail("not implemented");
}

std::vector<std::pair<std::string, std::string>> parse_query(std::string_view) {
    return {};
}

}  // namespace quelby
