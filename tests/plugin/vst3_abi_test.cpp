/*
 * Pins down the binary contract of the plugin interfaces: the sixteen bytes of their ids, the
 * vtable slots a host calls through, and the size of the interface objects. Ids go through hex,
 * which turns raw bytes into text to compare with a table, while slot_of reads a slot number out
 * of a member pointer. The tests share no state and create no plugin object, so their order does
 * not matter.
 */
#include "plugin/vst3/interfaces.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace tv::plugin::vst3 {
namespace {

// Gives 32 uppercase digits in four groups of eight, 35 characters with the dashes. A dash goes in
// before bytes 4, 8 and 12, so none leads or trails. Byte 0xC0 gives 'C' from its high half and
// '0' from its low half.
std::string hex(const InterfaceId& id) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < id.size(); ++i) {
        if (i > 0 && i % 4 == 0) out += '-';
        out += digits[id[i] >> 4];
        out += digits[id[i] & 15];
    }
    return out;
}

// On Linux the bytes are the written digits read left to right.
TEST(Vst3Abi, InterfaceIdsInLinuxByteOrder) {
    struct Case {
        const char* name;
        InterfaceId id;
        const char* written;
    };
    // The ids are spelled out here apart from the header, so a mistyped digit there shows up as a
    // mismatch. A new interface needs its own row to be covered.
    const Case cases[] = {
        {"FUnknown", FUnknown::iid, "00000000-00000000-C0000000-00000046"},
        {"IPluginBase", IPluginBase::iid, "22888DDB-156E45AE-8358B348-08190625"},
        {"IPluginFactory", IPluginFactory::iid, "7A4D811C-52114A1F-AED9D2EE-0B43BF9F"},
        {"IPluginFactory2", IPluginFactory2::iid, "0007B650-F24B4C0B-A464EDB9-F00B2ABB"},
        {"IPluginFactory3", IPluginFactory3::iid, "4555A2AB-C1234E57-9B122910-36878931"},
        {"IComponent", IComponent::iid, "E831FF31-F2D54301-928EBBEE-25697802"},
        {"IAudioProcessor", IAudioProcessor::iid, "42043F99-B7DA453C-A569E79D-9AAEC33D"},
        {"IProcessContextRequirements", IProcessContextRequirements::iid, "2A654303-EF764E3D-95B5FE83-730EF6D0"},
        {"IEditController", IEditController::iid, "DCD7BBE3-7742448D-A874AACC-979C759E"},
        {"IEditController2", IEditController2::iid, "7F4EFE59-F3204967-AC27A3AE-AFB63038"},
        {"IConnectionPoint", IConnectionPoint::iid, "70A4156F-6E6E4026-989148BF-AA60D8D1"},
        {"IUnitInfo", IUnitInfo::iid, "3D4BD6B5-913A4FD2-A886E768-A5EB92C1"},
        {"IProgramListData", IProgramListData::iid, "8683B01F-7B354F70-A2651DEC-353AF4FF"},
        {"IPlugView", IPlugView::iid, "5BC32507-D06049EA-A6151B52-2B755B29"},
        {"IPlugViewContentScaleSupport", IPlugViewContentScaleSupport::iid, "65ED9690-8AC44525-8AADEF7A-72EA703F"},
        {"IPlugFrame", IPlugFrame::iid, "367FAF01-AFA94693-8D4DA2A0-ED0882A3"},
        {"IRunLoop", IRunLoop::iid, "18C35366-97764F1A-9C5B8385-7A871389"},
        {"IEventHandler", IEventHandler::iid, "561E65C9-13A0496F-813A2C35-654D7983"},
        {"ITimerHandler", ITimerHandler::iid, "10BDD94F-41424774-821FAD8F-ECA72CA9"},
        {"IBStream", IBStream::iid, "C3BF6EA2-30994752-9B6BF990-1EE33E9B"},
        {"IComponentHandler", IComponentHandler::iid, "93A0BEA3-0BD045DB-8E890B0C-C1E46AC6"},
        {"IParameterChanges", IParameterChanges::iid, "A4779663-0BB64A56-B44384A8-466FEB9D"},
        {"IParamValueQueue", IParamValueQueue::iid, "01263A18-ED074F6F-98C9D356-4686F9BA"},
        {"IEventList", IEventList::iid, "3A2C4214-346349FE-B2C4F397-B9695A44"},
        {"IMessage", IMessage::iid, "936F033B-C6C047DB-BB0882F8-13C1E613"},
        {"IAttributeList", IAttributeList::iid, "1E5F0AEB-CC7F4533-A2544011-38AD5EE4"},
        {"IHostApplication", IHostApplication::iid, "58E595CC-DB2D4969-8B6AAF8C-36A664E5"},
    };
    for (const auto& c : cases) EXPECT_EQ(hex(c.id), c.written) << c.name;

    // Spot-check the raw bytes of one id and the class id's ASCII text.
    const std::uint8_t funknown[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    // Compares memory directly, without hex, so the byte order is checked independently of the
    // text conversion.
    EXPECT_EQ(std::memcmp(FUnknown::iid.data(), funknown, 16), 0);
    // The explicit length of 16 is needed because the id array has no terminating zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(plugin_class_id.data()), 16), "TessarvolindEfft");
    EXPECT_EQ(hex(plugin_class_id), "54657373-6172766F-6C696E64-45666674");
}

TEST(Vst3Abi, SameIdComparesAllSixteenBytes) {
    InterfaceId other = IComponent::iid;
    EXPECT_TRUE(same_id(other.data(), IComponent::iid));
    // Flips the lowest bit of the last byte, here 0x02 to 0x03, so a comparison that stops short
    // of byte 15 would still report equality.
    other[15] ^= 1;
    EXPECT_FALSE(same_id(other.data(), IComponent::iid));
    // A null id pointer must give false rather than be read.
    EXPECT_FALSE(same_id(nullptr, IComponent::iid));
}

// A pointer to a virtual member holds 1 + its byte offset in the vtable
// (Itanium C++ ABI), which gives the slot number a host calls.
template <typename M>
std::ptrdiff_t slot_of(M member) {
    // The two words are the function part and the adjustment of the object pointer. Another size
    // would mean a different format and a meaningless slot.
    static_assert(sizeof(M) == 2 * sizeof(std::ptrdiff_t));
    std::ptrdiff_t words[2];
    std::memcpy(words, &member, sizeof words);
    // With 8-byte pointers a stored 17 gives (17 - 1) / 8 = slot 2. The member must be virtual,
    // since a non-virtual one stores a code address here.
    return (words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

TEST(Vst3Abi, MethodsSitInTheirSlots) {
    // Slots count on through the base classes: FUnknown takes 0 to 2, so an interface directly on
    // it starts at 3. Inserting or reordering a virtual method shifts later ones, and a host would
    // then call the wrong function.
    EXPECT_EQ(slot_of(&FUnknown::queryInterface), 0);
    EXPECT_EQ(slot_of(&FUnknown::release), 2);
    EXPECT_EQ(slot_of(&IPluginBase::terminate), 4);
    EXPECT_EQ(slot_of(&IPluginFactory::createInstance), 6);
    EXPECT_EQ(slot_of(&IPluginFactory2::getClassInfo2), 7);
    EXPECT_EQ(slot_of(&IPluginFactory3::setHostContext), 9);
    EXPECT_EQ(slot_of(&IComponent::getControllerClassId), 5);
    EXPECT_EQ(slot_of(&IComponent::setActive), 11);
    EXPECT_EQ(slot_of(&IComponent::getState), 13);
    EXPECT_EQ(slot_of(&IAudioProcessor::setBusArrangements), 3);
    EXPECT_EQ(slot_of(&IAudioProcessor::process), 9);
    EXPECT_EQ(slot_of(&IAudioProcessor::getTailSamples), 10);
    EXPECT_EQ(slot_of(&IProcessContextRequirements::getProcessContextRequirements), 3);
    EXPECT_EQ(slot_of(&IEditController::setComponentState), 5);
    EXPECT_EQ(slot_of(&IEditController::getParamNormalized), 14);
    EXPECT_EQ(slot_of(&IEditController::createView), 17);
    // Slot 5 is below the 17 that IEditController reaches, so IEditController2 stands on its own
    // rather than extending it.
    EXPECT_EQ(slot_of(&IEditController2::openAboutBox), 5);
    EXPECT_EQ(slot_of(&IConnectionPoint::notify), 5);
    EXPECT_EQ(slot_of(&IMessage::getAttributes), 5);
    EXPECT_EQ(slot_of(&IAttributeList::getBinary), 10);
    EXPECT_EQ(slot_of(&IUnitInfo::getSelectedUnit), 11);
    EXPECT_EQ(slot_of(&IUnitInfo::setUnitProgramData), 14);
    EXPECT_EQ(slot_of(&IProgramListData::setProgramData), 5);
    EXPECT_EQ(slot_of(&IPlugView::getSize), 9);
    EXPECT_EQ(slot_of(&IPlugView::checkSizeConstraint), 14);
    EXPECT_EQ(slot_of(&IPlugViewContentScaleSupport::setContentScaleFactor), 3);
    EXPECT_EQ(slot_of(&IPlugFrame::resizeView), 3);
    EXPECT_EQ(slot_of(&IRunLoop::unregisterTimer), 6);
    EXPECT_EQ(slot_of(&IEventHandler::onFDIsSet), 3);
    EXPECT_EQ(slot_of(&ITimerHandler::onTimer), 3);
    EXPECT_EQ(slot_of(&IBStream::read), 3);
    EXPECT_EQ(slot_of(&IBStream::tell), 6);
    EXPECT_EQ(slot_of(&IComponentHandler::restartComponent), 6);
    EXPECT_EQ(slot_of(&IParameterChanges::addParameterData), 5);
    EXPECT_EQ(slot_of(&IParamValueQueue::addPoint), 6);
    EXPECT_EQ(slot_of(&IEventList::addEvent), 5);
    EXPECT_EQ(slot_of(&IHostApplication::createInstance), 4);
}

TEST(Vst3Abi, InterfacesCarryOnlyTheVtablePointer) {
    // A data member or a second polymorphic base would make these larger than one pointer.
    EXPECT_EQ(sizeof(FUnknown), sizeof(void*));
    EXPECT_EQ(sizeof(IComponent), sizeof(void*));
    EXPECT_EQ(sizeof(IEditController), sizeof(void*));
    EXPECT_EQ(kNeedProjectTimeMusic | kNeedTempo | kNeedTransportState, 0x444u);
    EXPECT_EQ(kStereo, 0x3u);
    EXPECT_EQ(kMono, 0x80000u);
}

}  // namespace
}  // namespace tv::plugin::vst3
