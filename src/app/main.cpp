#include <iostream>

#include "app/version.h"

int main() {
  std::cout << kVersionText << '\n';
  return 0;
}
