/*
 * Holds only compile-time constants: D-Bus object paths, well-known bus names, interface names, a
 * D-Bus type signature, a timeout and an introspection XML document. Each is an inline constexpr,
 * so every translation unit that includes the header shares one definition and no separate source
 * file is needed. Nothing here has state or behaviour, but several values must agree with each
 * other. The XML declares the same eight interfaces named by kAccessible through kCache. The
 * Cache's GetItems out type in the XML is kCacheItem wrapped in an array, so a change to one needs
 * the same change in the other.
 */
#pragma once
// The AT-SPI names the accessibility layer's bus side speaks (vesk/ui/atspi/atspi_bus.cpp): the
// buses, paths and interfaces it meets, and the introspection of the interfaces it serves, in
// the signatures AT-SPI's clients call them with.

namespace vesk_ui::atspi {

// kRootPath is this prefix followed by "/" and kRootNode, spelled out in full rather than built at
// compile time, so the three strings have to be kept in step by hand.
inline constexpr const char* kSubtreePath = "/org/a11y/atspi/accessible";
// Full object path of the root node, the prefix above with kRootNode as its last segment.
inline constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
// AT-SPI's placeholder path for an (so) object reference that points at no object. It lies outside
// kSubtreePath, so it cannot collide with a node's path.
inline constexpr const char* kNullPath = "/org/a11y/atspi/null";
// Bare last segment of kRootPath. It is a node name, not a full object path, so it must not be
// passed where a path is expected.
inline constexpr const char* kRootNode = "root";
// Well-known bus name of the AT-SPI registry on the accessibility bus.
inline constexpr const char* kRegistryName = "org.a11y.atspi.Registry";
// Well-known name on the session bus of the AT-SPI bus launcher, reached at kLauncherPath.
inline constexpr const char* kLauncherName = "org.a11y.Bus";
// Object path of the launcher on the session bus. It is separate from the /org/a11y/atspi paths,
// which belong to the accessibility bus itself.
inline constexpr const char* kLauncherPath = "/org/a11y/bus";
// The launcher's status interface. Its properties are read through kPropertiesInterface rather
// than by calling methods on this name directly.
inline constexpr const char* kStatusInterface = "org.a11y.Status";
// Standard D-Bus Properties interface. Its Get and GetAll calls take an interface name such as
// kStatusInterface or kAccessible as their first argument.
inline constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
// Interface name carried by object event signals. Only the name is given here; the signal members
// and their arguments are not declared in kIntrospection.
inline constexpr const char* kObjectEvents = "org.a11y.atspi.Event.Object";
// Kept as a string to fit the s type that the XML gives the Application interface's AtspiVersion
// property.
inline constexpr const char* kAtspiVersion = "2.1";
// How long an answer from the session bus or the registry may take.
inline constexpr int kCallTimeoutMs = 10000;

// Each name from here to kCache also appears as an interface name attribute in kIntrospection. A
// rename must be made in both places, or introspection would describe an interface under a
// different name.
inline constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
inline constexpr const char* kComponent = "org.a11y.atspi.Component";
// The XML gives Action one property, NActions. Every other member is a method indexed by a signed
// int action number.
inline constexpr const char* kAction = "org.a11y.atspi.Action";
// The XML gives Text two int properties, CharacterCount and CaretOffset. Offsets in its methods
// are signed ints.
inline constexpr const char* kText = "org.a11y.atspi.Text";
inline constexpr const char* kEditableText = "org.a11y.atspi.EditableText";
// Value exposes only properties in the XML. CurrentValue is declared readwrite, so it is one of
// the two properties a client is told it may set.
inline constexpr const char* kValue = "org.a11y.atspi.Value";
// Application's Id is the only other readwrite property in the XML.
inline constexpr const char* kApplication = "org.a11y.atspi.Application";
// Cache is listed in the XML with a single method, GetItems.
inline constexpr const char* kCache = "org.a11y.atspi.Cache";
// The cache object sits at its own path, outside kSubtreePath, so no node path can clash with it.
inline constexpr const char* kCachePath = "/org/a11y/atspi/cache";
// What a node is in a cache's list: itself, its application, its parent, its place, its child
// count, interfaces, name, role, description and states.
inline constexpr const char* kCacheItem = "((so)(so)(so)iiassusau)";

// A raw string with an xml delimiter, so the XML's double quotes need no escaping. The newline
// straight after the opening delimiter belongs to the string, which therefore starts with a line
// break before node. Object references are typed (so), a bus name paired with an object path, and
// several methods return bare ints in place of a struct; for example GetPosition yields two i
// values while GetExtents yields one (iiii). Signatures must match what AT-SPI clients send
// exactly, since D-Bus dispatch compares type strings: declaring an i argument as u would make a
// call with that signature mismatch.
inline constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="org.a11y.atspi.Accessible">
    <property name="Name" type="s" access="read"/>
    <property name="Description" type="s" access="read"/>
    <property name="Parent" type="(so)" access="read"/>
    <property name="ChildCount" type="i" access="read"/>
    <property name="Locale" type="s" access="read"/>
    <property name="AccessibleId" type="s" access="read"/>
    <method name="GetChildAtIndex"><arg direction="in" type="i"/><arg direction="out" type="(so)"/></method>
    <method name="GetChildren"><arg direction="out" type="a(so)"/></method>
    <method name="GetIndexInParent"><arg direction="out" type="i"/></method>
    <method name="GetRelationSet"><arg direction="out" type="a(ua(so))"/></method>
    <method name="GetRole"><arg direction="out" type="u"/></method>
    <method name="GetRoleName"><arg direction="out" type="s"/></method>
    <method name="GetLocalizedRoleName"><arg direction="out" type="s"/></method>
    <method name="GetState"><arg direction="out" type="au"/></method>
    <method name="GetAttributes"><arg direction="out" type="a{ss}"/></method>
    <method name="GetApplication"><arg direction="out" type="(so)"/></method>
    <method name="GetInterfaces"><arg direction="out" type="as"/></method>
  </interface>
  <interface name="org.a11y.atspi.Component">
    <method name="Contains">
      <arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="in" type="u"/>
      <arg direction="out" type="b"/>
    </method>
    <method name="GetAccessibleAtPoint">
      <arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="in" type="u"/>
      <arg direction="out" type="(so)"/>
    </method>
    <method name="GetExtents"><arg direction="in" type="u"/><arg direction="out" type="(iiii)"/></method>
    <method name="GetPosition">
      <arg direction="in" type="u"/><arg direction="out" type="i"/><arg direction="out" type="i"/>
    </method>
    <method name="GetSize"><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
    <method name="GetLayer"><arg direction="out" type="u"/></method>
    <method name="GetMDIZOrder"><arg direction="out" type="n"/></method>
    <method name="GrabFocus"><arg direction="out" type="b"/></method>
    <method name="GetAlpha"><arg direction="out" type="d"/></method>
    <method name="SetExtents">
      <arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="in" type="i"/>
      <arg direction="in" type="i"/><arg direction="in" type="u"/><arg direction="out" type="b"/>
    </method>
    <method name="SetPosition">
      <arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="in" type="u"/>
      <arg direction="out" type="b"/>
    </method>
    <method name="SetSize">
      <arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="out" type="b"/>
    </method>
    <method name="ScrollTo"><arg direction="in" type="u"/><arg direction="out" type="b"/></method>
    <method name="ScrollToPoint">
      <arg direction="in" type="u"/><arg direction="in" type="i"/><arg direction="in" type="i"/>
      <arg direction="out" type="b"/>
    </method>
  </interface>
  <interface name="org.a11y.atspi.Action">
    <property name="NActions" type="i" access="read"/>
    <method name="GetDescription"><arg direction="in" type="i"/><arg direction="out" type="s"/></method>
    <method name="GetName"><arg direction="in" type="i"/><arg direction="out" type="s"/></method>
    <method name="GetLocalizedName"><arg direction="in" type="i"/><arg direction="out" type="s"/></method>
    <method name="GetKeyBinding"><arg direction="in" type="i"/><arg direction="out" type="s"/></method>
    <method name="GetActions"><arg direction="out" type="a(sss)"/></method>
    <method name="DoAction"><arg direction="in" type="i"/><arg direction="out" type="b"/></method>
  </interface>
  <interface name="org.a11y.atspi.Text">
    <property name="CharacterCount" type="i" access="read"/>
    <property name="CaretOffset" type="i" access="read"/>
    <method name="GetStringAtOffset">
      <arg direction="in" type="i"/><arg direction="in" type="u"/>
      <arg direction="out" type="s"/><arg direction="out" type="i"/><arg direction="out" type="i"/>
    </method>
    <method name="GetText">
      <arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="out" type="s"/>
    </method>
    <method name="SetCaretOffset"><arg direction="in" type="i"/><arg direction="out" type="b"/></method>
    <method name="GetTextBeforeOffset">
      <arg direction="in" type="i"/><arg direction="in" type="u"/>
      <arg direction="out" type="s"/><arg direction="out" type="i"/><arg direction="out" type="i"/>
    </method>
    <method name="GetTextAtOffset">
      <arg direction="in" type="i"/><arg direction="in" type="u"/>
      <arg direction="out" type="s"/><arg direction="out" type="i"/><arg direction="out" type="i"/>
    </method>
    <method name="GetTextAfterOffset">
      <arg direction="in" type="i"/><arg direction="in" type="u"/>
      <arg direction="out" type="s"/><arg direction="out" type="i"/><arg direction="out" type="i"/>
    </method>
    <method name="GetCharacterAtOffset"><arg direction="in" type="i"/><arg direction="out" type="i"/></method>
    <method name="GetAttributeValue">
      <arg direction="in" type="i"/><arg direction="in" type="s"/><arg direction="out" type="s"/>
    </method>
    <method name="GetAttributes">
      <arg direction="in" type="i"/>
      <arg direction="out" type="a{ss}"/><arg direction="out" type="i"/><arg direction="out" type="i"/>
    </method>
    <method name="GetDefaultAttributes"><arg direction="out" type="a{ss}"/></method>
    <method name="GetCharacterExtents">
      <arg direction="in" type="i"/><arg direction="in" type="u"/>
      <arg direction="out" type="i"/><arg direction="out" type="i"/><arg direction="out" type="i"/>
      <arg direction="out" type="i"/>
    </method>
    <method name="GetOffsetAtPoint">
      <arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="in" type="u"/>
      <arg direction="out" type="i"/>
    </method>
    <method name="GetNSelections"><arg direction="out" type="i"/></method>
    <method name="GetSelection">
      <arg direction="in" type="i"/><arg direction="out" type="i"/><arg direction="out" type="i"/>
    </method>
    <method name="AddSelection">
      <arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="out" type="b"/>
    </method>
    <method name="RemoveSelection"><arg direction="in" type="i"/><arg direction="out" type="b"/></method>
    <method name="SetSelection">
      <arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="in" type="i"/>
      <arg direction="out" type="b"/>
    </method>
    <method name="GetRangeExtents">
      <arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="in" type="u"/>
      <arg direction="out" type="i"/><arg direction="out" type="i"/><arg direction="out" type="i"/>
      <arg direction="out" type="i"/>
    </method>
    <method name="GetBoundedRanges">
      <arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="in" type="i"/>
      <arg direction="in" type="i"/><arg direction="in" type="u"/><arg direction="in" type="u"/>
      <arg direction="in" type="u"/><arg direction="out" type="a(iisv)"/>
    </method>
    <method name="GetAttributeRun">
      <arg direction="in" type="i"/><arg direction="in" type="b"/>
      <arg direction="out" type="a{ss}"/><arg direction="out" type="i"/><arg direction="out" type="i"/>
    </method>
    <method name="GetDefaultAttributeSet"><arg direction="out" type="a{ss}"/></method>
    <method name="ScrollSubstringTo">
      <arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="in" type="u"/>
      <arg direction="out" type="b"/>
    </method>
    <method name="ScrollSubstringToPoint">
      <arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="in" type="u"/>
      <arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="out" type="b"/>
    </method>
  </interface>
  <interface name="org.a11y.atspi.EditableText">
    <method name="SetTextContents"><arg direction="in" type="s"/><arg direction="out" type="b"/></method>
    <method name="InsertText">
      <arg direction="in" type="i"/><arg direction="in" type="s"/><arg direction="in" type="i"/>
      <arg direction="out" type="b"/>
    </method>
    <method name="CopyText"><arg direction="in" type="i"/><arg direction="in" type="i"/></method>
    <method name="CutText">
      <arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="out" type="b"/>
    </method>
    <method name="DeleteText">
      <arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="out" type="b"/>
    </method>
    <method name="PasteText"><arg direction="in" type="i"/><arg direction="out" type="b"/></method>
  </interface>
  <interface name="org.a11y.atspi.Value">
    <property name="MinimumValue" type="d" access="read"/>
    <property name="MaximumValue" type="d" access="read"/>
    <property name="MinimumIncrement" type="d" access="read"/>
    <property name="CurrentValue" type="d" access="readwrite"/>
    <property name="Text" type="s" access="read"/>
  </interface>
  <interface name="org.a11y.atspi.Application">
    <property name="ToolkitName" type="s" access="read"/>
    <property name="Version" type="s" access="read"/>
    <property name="AtspiVersion" type="s" access="read"/>
    <property name="Id" type="i" access="readwrite"/>
    <method name="GetLocale"><arg direction="in" type="u"/><arg direction="out" type="s"/></method>
    <method name="GetApplicationBusAddress"><arg direction="out" type="s"/></method>
  </interface>
  <interface name="org.a11y.atspi.Cache">
    <method name="GetItems"><arg direction="out" type="a((so)(so)(so)iiassusau)"/></method>
  </interface>
</node>)xml";

}  // namespace vesk_ui::atspi
