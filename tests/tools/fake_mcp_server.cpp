// A scripted stand-in for the Playwright MCP server: JSON-RPC lines on stdio.
//
// Environment:
//   FAKE_MCP_RULES  JSON text (starting with '{') or the path of a JSON file
//                   (read once, at the start):
//                   an object from a trigger to a list of actions. Triggers: a
//                   tool name with its "action" argument ("browser_tabs:select"),
//                   else a tool name (for tools/call), a method ("initialize", ...),
//                   "@start" (before reading input) and "@eof" (at the end of
//                   input; without it the server exits 0 there).
//   FAKE_MCP_LOG    a file that gets one JSON line per event (appended):
//                   {"event":"start","pid":..,"argv":[..],"cwd":"..","config":"<--config file text>"|null}
//                   {"event":"received","pid":..,"line":"<request line as read>"}
//                   {"event":"tree","pid":..,"pids":[child, grandchild]}
// A trigger without rules gets the default answer:
//   initialize -> a result like the real server's; notifications -> nothing;
//   tools/list -> five tool names; other methods with an id -> error -32601;
//   tools/call by tool name:
//     echo             {"content":[{"type":"text","text":<arguments, compact>}],"received":<the whole request>}
//     browser_tabs     actions new (url), list, select (index), close (index, else the current tab),
//                      answered as "### Result\n- 0: [title](url)\n- 1: (current) [](about:blank)";
//                      new adds the real server's further sections; a bad index gives
//                      isError and "### Error\nError: Tab N not found"
//     browser_navigate the current tab gets the url (as its title too)
//     browser_snapshot a page with one ref ("[ref=e1]")
//     browser_evaluate "### Result\n" and the function text as JSON
//     anything else    isError and "### Error\nTool \"name\" not found", as the real server
//   At the end of input the server exits 0.
//
// Actions, each an object with one key, run in order:
//   {"reply": R}         result reply R to the current request
//   {"error": E}         error reply E
//   {"send": M}          M as one compact line; a string "$id" anywhere in M becomes the request's id
//   {"raw": "text"}      the text as is, no line feed added ("$id" with its quotes becomes the id)
//   {"bytes": "text"}    each character (U+0000..U+00FF) as one byte, for text that is not UTF-8
//   {"stderr": "text"}   the text and a line feed on standard error
//   {"notify": "method"} a notification {"jsonrpc":"2.0","method":...}
//   {"sleep_ms": n}
//   {"default": true}    the default answer
//   {"hold": true}       leave the request unanswered until a "release", or until the tab
//                        that was current then closes (then answered as the real server
//                        does: isError and "### Error\nError: Target page, context or
//                        browser has been closed"), or until the client cancels it
//                        (notifications/cancelled with its requestId: never answered)
//   {"release": true}    give every held request its default answer, latest first
//   {"exit": code}       exit at once
//   {"close_stdout": true} close standard output and go on reading
//   {"close_stdin": true}  close standard input (the client's writes then fail); input ends
//   {"stubborn": true}   ignore SIGTERM/SIGINT/SIGHUP and keep running after the input ends
//   {"stop_reading": true} never read input again (the client's writes then block once the pipe is full)
//   {"exit_after_calls": n} exit with code 1 right after answering the n-th tools/call from now on
//   {"spawn_tree": true} start a sleeping child and a sleeping grandchild in a session of its own
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/file_text.h"

using nlohmann::json;

namespace {

void write_out(const std::string& bytes) {
    std::string_view rest = bytes;
    while (!rest.empty()) {
        ssize_t n = ::write(1, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

void send_line(const json& message) { write_out(message.dump() + "\n"); }

void log_event(json event) {
    const char* path = std::getenv("FAKE_MCP_LOG");
    if (!path || !*path) return;
    event["pid"] = ::getpid();
    std::string line = event.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

json load_rules() {
    const char* rules = std::getenv("FAKE_MCP_RULES");
    if (!rules || !*rules) return json::object();
    std::string text = rules[0] == '{' ? std::string(rules) : qv::test::read_file(rules);
    return json::parse(text);
}

// Tabs as the real server keeps them.
struct Tab {
    std::string title;
    std::string url;
};

class FakeServer {
public:
    explicit FakeServer(json rules) : rules_(std::move(rules)) {}

    void run() {
        run_trigger("@start", json());
        std::string line;
        while (std::getline(std::cin, line)) {
            log_event({{"event", "received"}, {"line", line}});
            json message;
            try {
                message = json::parse(line);
            } catch (const json::exception&) {
                continue;
            }
            handle(message);
            count_call(message);
        }
        if (rules_.contains("@eof"))
            run_trigger("@eof", json());
        else if (!stubborn_)
            std::exit(0);
        for (;;) ::pause();
    }

private:
    // The triggers a message can fire, the most specific first.
    static std::vector<std::string> triggers_of(const json& message) {
        std::string method = message.value("method", "");
        if (method != "tools/call") return {method};
        const json& params = message["params"];
        std::string name = params.value("name", "");
        const json arguments = params.value("arguments", json::object());
        if (arguments.is_object() && arguments.contains("action") && arguments["action"].is_string())
            return {name + ":" + arguments["action"].get<std::string>(), name};
        return {name};
    }

    void handle(const json& message) {
        if (message.value("method", "") == "notifications/cancelled") forget_held(message);
        for (const auto& trigger : triggers_of(message))
            if (rules_.contains(trigger)) return run_trigger(trigger, message);
        answer_by_default(message);
    }

    void run_trigger(const std::string& trigger, const json& request) {
        if (!rules_.contains(trigger)) return;
        for (const auto& action : rules_[trigger]) run_action(action, request);
    }

    static json with_id(json value, const json& id) {
        if (value.is_string() && value == "$id") return id;
        if (value.is_structured())
            for (auto& item : value) item = with_id(item, id);
        return value;
    }

    void run_action(const json& action, const json& request) {
        json id = request.is_object() && request.contains("id") ? request["id"] : json();
        if (action.contains("reply")) send_line({{"jsonrpc", "2.0"}, {"id", id}, {"result", action["reply"]}});
        if (action.contains("error")) send_line({{"jsonrpc", "2.0"}, {"id", id}, {"error", action["error"]}});
        if (action.contains("send")) send_line(with_id(action["send"], id));
        if (action.contains("raw")) write_out(raw_with_id(action["raw"].get<std::string>(), id));
        if (action.contains("bytes")) write_out(latin1_bytes(action["bytes"].get<std::string>()));
        if (action.contains("stderr")) std::cerr << action["stderr"].get<std::string>() << std::endl;
        if (action.contains("notify")) send_line({{"jsonrpc", "2.0"}, {"method", action["notify"]}});
        if (action.contains("sleep_ms"))
            std::this_thread::sleep_for(std::chrono::milliseconds(action["sleep_ms"].get<int>()));
        if (action.contains("default")) answer_by_default(request);
        if (action.contains("hold")) held_.push_back({request, current_});
        if (action.contains("release")) release_held();
        if (action.contains("exit")) std::_Exit(action["exit"].get<int>());
        if (action.contains("close_stdout")) ::close(1);
        if (action.contains("close_stdin")) drop_input();
        if (action.contains("stubborn")) become_stubborn();
        if (action.contains("spawn_tree")) spawn_tree();
        if (action.contains("stop_reading"))
            for (;;) ::pause();
        if (action.contains("exit_after_calls")) calls_left_ = action["exit_after_calls"].get<int>();
    }

    void count_call(const json& message) {
        if (calls_left_ && message.value("method", "") == "tools/call" && --*calls_left_ == 0) std::_Exit(1);
    }

    // Our end of the input pipe goes away (reads now see its end).
    static void drop_input() {
        int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::close(null);
    }

    static std::string raw_with_id(std::string text, const json& id) {
        const std::string mark = "\"$id\"";
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
            text.replace(at, mark.size(), id.dump());
        return text;
    }

    static std::string latin1_bytes(const std::string& utf8) {
        std::string out;
        for (std::size_t i = 0; i < utf8.size();) {
            unsigned char lead = static_cast<unsigned char>(utf8[i]);
            if (lead < 0x80) {
                out.push_back(static_cast<char>(lead));
                ++i;
            } else {  // two-byte sequences cover U+0080..U+00FF
                out.push_back(static_cast<char>(((lead & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F)));
                i += 2;
            }
        }
        return out;
    }

    void release_held() {
        auto held = std::move(held_);
        held_.clear();
        for (auto it = held.rbegin(); it != held.rend(); ++it) answer_by_default(it->request);
    }

    // The client gave up a request: the real server's SDK then sends no reply for it.
    void forget_held(const json& notification) {
        const json params = notification.value("params", json::object());
        if (!params.is_object() || !params.contains("requestId")) return;
        std::erase_if(held_, [&](const Held& held) { return held.request.value("id", json()) == params["requestId"]; });
    }

    // Closing a tab ends what hangs on it at once; held requests of later tabs move down with them.
    void close_held_on(std::size_t tab) {
        std::vector<Held> kept;
        for (auto& held : held_) {
            if (held.tab == tab) {
                send_line({{"jsonrpc", "2.0"},
                           {"id", held.request["id"]},
                           {"result", text_result("### Error\nError: Target page, context or browser has been closed", true)}});
                continue;
            }
            if (held.tab > tab) --held.tab;
            kept.push_back(std::move(held));
        }
        held_ = std::move(kept);
    }

    void become_stubborn() {
        stubborn_ = true;
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::signal(signal, SIG_IGN);
    }

    static void sleep_forever_detached() {
        int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
        for (;;) ::pause();
    }

    // A child that sleeps, and below it a grandchild that moved to its own
    // session (as a browser does); both keep none of our pipes.
    void spawn_tree() {
        int report[2];
        if (::pipe(report) != 0) return;
        pid_t child = ::fork();
        if (child == 0) {
            ::close(report[0]);
            if (::fork() == 0) {
                ::setsid();
                pid_t self = ::getpid();  // reported once it is in its own session
                (void)!::write(report[1], &self, sizeof self);
                ::close(report[1]);
                sleep_forever_detached();
            }
            ::close(report[1]);
            sleep_forever_detached();
        }
        ::close(report[1]);
        pid_t grandchild = -1;
        (void)!::read(report[0], &grandchild, sizeof grandchild);
        ::close(report[0]);
        log_event({{"event", "tree"}, {"pids", {child, grandchild}}});
    }

    static json text_result(const std::string& text, bool is_error = false) {
        json result = {{"content", {{{"type", "text"}, {"text", text}}}}};
        if (is_error) result["isError"] = true;
        return result;
    }

    void answer_by_default(const json& request) {
        if (!request.is_object() || !request.contains("id")) return;  // notifications are never answered
        std::string method = request.value("method", "");
        json reply = {{"jsonrpc", "2.0"}, {"id", request["id"]}};
        if (method == "initialize") {
            reply["result"] = {{"protocolVersion", "2024-11-05"},
                               {"capabilities", {{"tools", {{"listChanged", true}}}}},
                               {"serverInfo", {{"name", "fake-mcp"}, {"version", "1.0.0"}}}};
        } else if (method == "tools/list") {
            json tools = json::array();
            for (const char* name : {"browser_navigate", "browser_snapshot", "browser_evaluate", "browser_tabs", "echo"})
                tools.push_back({{"name", name}, {"inputSchema", {{"type", "object"}}}});
            reply["result"] = {{"tools", tools}};
        } else if (method == "tools/call") {
            reply["result"] = call_tool(request);
        } else {
            reply["error"] = {{"code", -32601}, {"message", "Method not found: " + method}};
        }
        send_line(reply);
    }

    json call_tool(const json& request) {
        const json& params = request["params"];
        std::string name = params.value("name", "");
        json args = params.contains("arguments") ? params["arguments"] : json::object();
        if (name == "echo") return {{"content", {{{"type", "text"}, {"text", args.dump()}}}}, {"received", request}};
        if (name == "browser_tabs") return tabs(args);
        if (name == "browser_navigate") {
            std::string url = args.value("url", "about:blank");
            tabs_[current_] = {url, url};
            return text_result("### Ran Playwright code\n```js\nawait page.goto('" + url + "');\n```\n### Page\n- Page URL: " +
                               url + "\n- Page Title: " + url);
        }
        if (name == "browser_snapshot")
            return text_result("### Page\n- Page URL: " + tabs_[current_].url + "\n- Page Title: " + tabs_[current_].title +
                               "\n### Snapshot\n```yaml\n- generic [ref=e1]: fake page\n```");
        if (name == "browser_evaluate") return text_result("### Result\n" + args.value("function", json("")).dump());
        return text_result("### Error\nTool \"" + name + "\" not found", true);
    }

    std::string tab_list() const {
        std::string text;
        for (std::size_t i = 0; i < tabs_.size(); ++i) {
            if (i) text += "\n";
            text += "- " + std::to_string(i) + ": " + (i == current_ ? "(current) " : "") + "[" + tabs_[i].title + "](" +
                    tabs_[i].url + ")";
        }
        return text;
    }

    json tabs(const json& args) {
        std::string action = args.value("action", "");
        if (action == "new") {
            std::string url = args.value("url", "about:blank");
            tabs_.push_back({"", url});
            current_ = tabs_.size() - 1;
            return text_result("### Result\n" + tab_list() + "\n### Ran Playwright code\n```js\nawait page.goto('" + url +
                               "');\n```\n### Open tabs\n" + tab_list() + "\n### Page\n- Page URL: " + url);
        }
        if (action == "select" || action == "close") {
            std::size_t index = args.contains("index") ? args["index"].get<std::size_t>() : current_;
            if (index >= tabs_.size()) return text_result("### Error\nError: Tab " + std::to_string(index) + " not found", true);
            if (action == "select") {
                current_ = index;
            } else {
                tabs_.erase(tabs_.begin() + static_cast<long>(index));
                close_held_on(index);
                if (tabs_.empty()) tabs_.push_back({"", "about:blank"});
                if (current_ >= index && current_ > 0) --current_;
            }
            return text_result("### Result\n" + tab_list());
        }
        if (action == "list") return text_result("### Result\n" + tab_list());
        return text_result("### Error\nUnknown action \"" + action + "\"", true);
    }

    json rules_;
    bool stubborn_ = false;
    std::optional<int> calls_left_;
    // A held request, with the tab that was current when it came.
    struct Held {
        json request;
        std::size_t tab;
    };
    std::vector<Held> held_;
    std::vector<Tab> tabs_{{"", "about:blank"}};
    std::size_t current_ = 0;
};

std::optional<std::string> config_text(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--config") return qv::test::read_file(argv[i + 1]);
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    json args = json::array();
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    auto config = config_text(argc, argv);
    std::error_code error;
    log_event({{"event", "start"},
               {"argv", args},
               {"cwd", std::filesystem::current_path(error).string()},
               {"config", config ? json(*config) : json()}});
    FakeServer(load_rules()).run();
}
