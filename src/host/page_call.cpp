#include "host/page_call.h"

#include <optional>

#include "shell/json_input.h"

namespace qv {

namespace {

// Follows a call's text as it is read, to tell where a lone UTF-16 surrogate
// (half of a pair, which no UTF-8 text can hold) stopped the reading.
class CallReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    bool lone_surrogate = false;

    // Names the command and the argument, as far as they were read.
    std::string lone_surrogate_text() const {
        constexpr const char* kWhat = "含有不完整的字符(孤立的UTF-16代理项)";
        if (!command_) return std::string("命令调用") + kWhat;
        return "命令 " + *command_ + " 的参数" + (argument_ ? " " + *argument_ + " " : "") + kWhat;
    }

    bool null() override { return value_read(); }
    bool boolean(bool) override { return value_read(); }
    bool number_integer(number_integer_t) override { return value_read(); }
    bool number_unsigned(number_unsigned_t) override { return value_read(); }
    bool number_float(number_float_t, const string_t&) override { return value_read(); }
    bool binary(binary_t&) override { return value_read(); }
    bool string(string_t& text) override {
        if (depth_ == 1 && member_ == "cmd") command_ = text;
        return value_read();
    }

    bool start_object(std::size_t) override {
        ++depth_;
        if (in_arguments()) argument_.reset();
        return true;
    }
    bool key(string_t& name) override {
        if (depth_ == 1) member_ = name;
        if (in_arguments()) argument_ = name;
        return true;
    }
    bool end_object() override { return container_read(); }
    bool start_array(std::size_t) override {
        ++depth_;
        return true;
    }
    bool end_array() override { return container_read(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        lone_surrogate = std::string_view(error.what()).find("surrogate U+") != std::string_view::npos;
        return false;
    }

private:
    // Directly among the members of the argument object.
    bool in_arguments() const { return depth_ == 2 && member_ == "args"; }

    // After an argument's value the next member's name comes: a surrogate
    // there is in no argument that was read.
    bool value_read() {
        if (in_arguments()) argument_.reset();
        return true;
    }
    bool container_read() {
        --depth_;
        return value_read();
    }

    int depth_ = 0;
    std::string member_;  // the member of the call being read
    std::optional<std::string> command_;
    std::optional<std::string> argument_;
};

// Why a call's text does not read: a lone surrogate is named with where it
// sits (a page may cut a text in the middle of a character); anything else
// is no call a page of ours sends.
std::string unreadable_call_text(std::string_view message) {
    CallReader reader;
    nlohmann::json::sax_parse(message, &reader);
    return reader.lone_surrogate ? reader.lone_surrogate_text() : "invalid command call";
}

}  // namespace

Result<PageCall> parse_page_call(std::string_view message) {
    if (json_nesting_exceeds(message)) return Err{std::string("JSON解析失败: ") + kTooDeepText};
    auto call = nlohmann::json::parse(message, nullptr, false);
    if (call.is_discarded()) return Err{unreadable_call_text(message)};
    if (!call.is_object()) return Err{"invalid command call"};
    auto name = call.find("cmd");
    if (name == call.end() || !name->is_string()) return Err{"invalid command call: the command name must be a string"};
    auto args = call.find("args");
    return PageCall{name->get<std::string>(), args == call.end() ? nlohmann::json() : *args};
}

}  // namespace qv
