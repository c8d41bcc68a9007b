/*
 * Passes the arguments after the program name to ExtractPackage, whose result becomes the exit
 * code.
 */
#include "setup/self_extractor/SelfExtractor.h"

int main(int argc, char** argv)
{
    return ExtractPackage(std::vector<std::string>(argv + 1, argv + argc));
}
