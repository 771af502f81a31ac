// SPDX-License-Identifier: MIT
// The floor for `glumquill --print`: the same poem from the same generator, each line and CR LF
// appended to one buffer, written once. No toolkit, no checks: what printing cannot beat.
#include "generator/poemrun.h"
#include "generator_support.h"

#include <unistd.h>

#include <string>

namespace {

class BufferLines final : public TLines {
public:
    void Clear() override { text.clear(); }
    void Add(std::string_view s) override {
        text.append(s);
        text.append("\r\n");
    }
    std::string text;
};

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2)
        return 2;
    glumquill::GeneratorState g = testing_support::state_at(testing_support::noon);
    BufferLines poem;
    glumquill::poem_run(g, glumquill::random_author, argv[1], poem);
    for (std::string_view rest = poem.text; !rest.empty();) {
        const ssize_t written = ::write(STDOUT_FILENO, rest.data(), rest.size());
        if (written <= 0)
            return 1;
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}
