#include <kelmar/KelmarInterfaces.h>

#include <cstdio>

// Implements one interface and walks the identities, as a client of the control would.
class Devices final : public Kelmar::IDravonDevices
{
public:
    Kelmar::HRESULT QueryInterface(const Kelmar::IID& iid, void** object) override
    {
        *object = iid == Kelmar::IID_IDravonDevices ? this : nullptr;
        return *object ? Kelmar::S_OK : Kelmar::E_NOINTERFACE;
    }
    Kelmar::HRESULT GetCount(uint32_t* count) override
    {
        *count = 0;
        return Kelmar::S_OK;
    }
    Kelmar::HRESULT GetDevice(uint32_t, Kelmar::BSTR*, Kelmar::BSTR*, Kelmar::BSTR*, uint32_t*, uint32_t*,
                              uint32_t*, uint32_t*, int32_t*, Kelmar::BSTR*) override
    {
        return Kelmar::E_INVALIDARG;
    }
};

int main()
{
    Devices devices;
    void* found = nullptr;
    if (devices.QueryInterface(Kelmar::IID_IDravonDevices, &found) != 0 || found != &devices)
        return 1;
    if (devices.QueryInterface(Kelmar::IID_IDravonControl, &found) != Kelmar::E_NOINTERFACE ||
        !Kelmar::Failed(Kelmar::E_NOINTERFACE) || found)
        return 1;
    if (Kelmar::IID_IDravonControl == Kelmar::IID_IDravonControl2 || Kelmar::enDeviceList != 5)
        return 1;
    std::printf("%s %08X\n", Kelmar::ProgID_Dravon, static_cast<unsigned>(Kelmar::CLSID_Dravon.data1));
    return 0;
}
