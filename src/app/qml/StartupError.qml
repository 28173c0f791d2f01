import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ApplicationWindow {
    id: window
    objectName: "startupErrorWindow"
    title: "Android Tarnwick"
    width: 560
    height: 240
    visible: true

    required property string message

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        Label {
            text: "Android Tarnwick could not start"
            font.pixelSize: 20
            Layout.fillWidth: true
        }
        Label {
            objectName: "startupErrorMessage"
            text: window.message
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
        Button {
            objectName: "startupErrorQuit"
            text: "Quit"
            Accessible.name: "Quit"
            Layout.alignment: Qt.AlignRight
            onClicked: window.close()
        }
    }
}
