// A library that loads but has no application entry.
extern "C" __attribute__((visibility("default"))) int not_an_application_entry()
{
    return 0;
}
