// Writes the page contract to the file named by its one argument (through a temporary name, so a reader
// never meets half of it), or to standard output without one.

#include "src/app/page_contract.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <system_error>

int main(int argc, char** argv) {
    const std::string text = vy::page_contract().dump(2) + "\n";
    if (argc < 2) {
        std::cout << text;
        return 0;
    }
    const std::filesystem::path target = argv[1];
    std::filesystem::path temporary = target;
    temporary += ".tmp-" + std::to_string(std::random_device{}());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            std::cerr << "cannot write " << temporary << "\n";
            return 1;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, target, ec);
    if (ec) {
        std::cerr << "cannot rename to " << target << ": " << ec.message() << "\n";
        std::filesystem::remove(temporary, ec);
        return 1;
    }
    return 0;
}
