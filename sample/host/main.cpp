// sample_host: a small SMTP receiver that uses the SSL interface module as
// a mail server host does, and a client action that sends through it.
#include <cstdio>

#include "configure_action.h"
#include "host_texts.h"
#include "options.h"
#include "os.h"
#include "send_action.h"
#include "serve.h"

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "%s%s\n%s", host_texts::kPrefix, error.c_str(), UsageText());
        return 2;
    }
    switch (options.action) {
        case Action::kHelp:
            std::fputs(UsageText(), stdout);
            return 0;
        case Action::kSend:
            return Send(options);
        case Action::kConfigure:
            return Configure(options);
        case Action::kReload:
            return AskReload(options);
        case Action::kServe:
            break;
    }
    os::LimitAllocatorPools();
    return Serve(options);
}
