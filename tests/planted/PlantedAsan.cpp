// Planted faults for the ASan + UBSan build: each must end the program with a sanitizer report.
//   torvelin_planted_asan use-after-free | signed-overflow
#include <cstdio>
#include <cstring>

int main (int argc, char** argv)
{
    const char* what = argc > 1 ? argv[1] : "use-after-free";
    if (std::strcmp (what, "signed-overflow") == 0)
    {
        volatile int big = 0x7fffffff;
        const int wrapped = big + argc; // UBSan: signed integer overflow
        std::printf ("%d\n", wrapped);
        return 0;
    }

    int* samples = new int[16]();
    delete[] samples;
    std::printf ("%d\n", samples[3]); // ASan: heap use after free
    return 0;
}
