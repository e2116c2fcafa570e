#pragma once
// PackError: what is wrong with a content folder or its output, worded for the content developer.
// Thrown inside the packer only; RunPack catches it, prints it and exits non-zero.
#include <stdexcept>
#include <string>

class PackError : public std::runtime_error {
public:
    explicit PackError(const std::string& what) : std::runtime_error(what) {}
};
