// Planted fault for the TSan build: two threads bump one counter with no synchronisation.
#include <cstdio>
#include <thread>

namespace
{
    long counter = 0;
}

int main()
{
    auto bump = [] { for (int i = 0; i < 100000; ++i) ++counter; };
    std::thread a (bump), b (bump);
    a.join();
    b.join();
    std::printf ("%ld\n", counter);
    return 0;
}
