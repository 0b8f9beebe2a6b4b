#pragma once
// The console's commands through the dispatcher, against the fake server.
#include "support/browser_settings_args.h"
#include "support/command_fixture.h"
#include "support/fake_mcp.h"
#include "support/waiting.h"

namespace qv::test {

// A base of its own so that the fake server's surroundings are made before the
// dispatcher and outlive it.
struct WithFakeMcp {
    FakeMcp fake;
};

struct ConsoleTest : WithFakeMcp, CommandFixture {
    pid_t last_server_pid() const { return fake.events("start").back()["pid"].get<pid_t>(); }

    // Leave no server of this test running.
    ~ConsoleTest() override { (void)call("stop_mcp_server"); }
};

}  // namespace qv::test
