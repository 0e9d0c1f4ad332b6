// A mistake: two objects of std::make_shared that point at each other keep
// each other's count above zero, so neither is ever destroyed.
#include <cstdio>
#include <memory>

struct Person {
    int age;
    std::shared_ptr<Person> friend_;
};

int main() {
    auto ann = std::make_shared<Person>();
    auto bob = std::make_shared<Person>();
    ann->age = 31;
    bob->age = 29;
    ann->friend_ = bob;
    bob->friend_ = ann;
    std::printf("%d\n", ann->friend_->age);
    return 0;
} // trace: main returns
