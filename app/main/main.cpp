#include <cstdio>

int main()
{
    std::puts("quorbex: the application object is not built yet.");
    return 0;
}
